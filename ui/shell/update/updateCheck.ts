// Asks the public web site (then the API) which desktop version is published.
// The program never updates itself: the result only says whether a newer
// version exists and where its installer can be downloaded.

import { httpFetch } from "../api/transport";
import { getApiBaseUrl, getAppVersion, getWebsiteBaseUrl } from "../config";

export interface UpdateCheckResult {
  currentVersion: string;
  /** The published version; null when no source gave one. */
  remoteVersion: string | null;
  updateAvailable: boolean;
  /** An https address of the installer; null when no source gave a version. */
  downloadUrl: string | null;
  releasePageUrl: string;
  /** A French sentence describing the outcome. */
  detail: string;
}

/** One answer of a version source: its status and its body read as JSON. */
export interface UpdateSourceAnswer {
  ok: boolean;
  json(): Promise<unknown>;
  /** Abandons a body that will not be read. */
  cancelBody?(): Promise<void>;
}

/** Sends a plain GET (Accept: application/json, nothing else) to a version source. */
export type UpdateSourceFetch = (url: string) => Promise<UpdateSourceAnswer>;

/** Plain request through the cloud transport with its default time limit: no token, no client header. */
const fetchSource: UpdateSourceFetch = (url) => httpFetch(url, { method: "GET", headers: { Accept: "application/json" } });

const DISMISSED_KEY_PREFIX = "cv.desktop.update.dismissed:";

/** Reads a version text as numbers: everything but digits and dots is dropped ("v1.0.12-rc1" is 1.0.121). */
function versionNumbers(version: string): number[] {
  return version
    .replace(/[^0-9.]/g, "")
    .split(".")
    .filter((piece) => piece !== "")
    .map((piece) => Number.parseInt(piece, 10));
}

/** True when `remote` is newer than `current`, position by position, a missing position counting as 0. */
export function isNewerVersion(current: string, remote: string): boolean {
  const a = versionNumbers(current);
  const b = versionNumbers(remote);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const mine = a[i] ?? 0;
    const theirs = b[i] ?? 0;
    if (theirs !== mine) return theirs > mine;
  }
  return false;
}

/** True when the user has answered the prompt for this version; false when local storage cannot be read. */
export function isUpdateDismissed(version: string): boolean {
  try {
    return window.localStorage.getItem(DISMISSED_KEY_PREFIX + version) === "1";
  } catch {
    return false;
  }
}

/** Remembers that the user answered the prompt for this version; a storage failure only loses that memory. */
export function markUpdateDismissed(version: string): void {
  try {
    window.localStorage.setItem(DISMISSED_KEY_PREFIX + version, "1");
  } catch {
    // Nothing else to do: the prompt will simply be offered again.
  }
}

/** True for an absolute https address. The installer link comes from the network; only https is opened. */
export function isHttpsUrl(url: string | null | undefined): url is string {
  if (!url) return false;
  try {
    return new URL(url).protocol === "https:";
  } catch {
    return false;
  }
}

/** The first member that is present and not null. */
function member(source: Record<string, unknown>, first: string, second?: string): unknown {
  const value = source[first];
  if (value !== undefined && value !== null) return value;
  return second === undefined ? undefined : source[second];
}

interface VersionInfo {
  version: string | null;
  downloadUrl: string | null;
  releasePageUrl: string | null;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value : null;
}

/** Reads version, download link and release page from a source's JSON; throws when the version is not a text. */
function readVersionInfo(body: unknown, url: string): VersionInfo {
  const fields = typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const version = member(fields, "version", "desktopVersion");
  if (version !== undefined && version !== null && typeof version !== "string") {
    throw new Error(`Version distante illisible (${url}).`);
  }
  return {
    version: nonEmptyText(version),
    downloadUrl: nonEmptyText(member(fields, "downloadUrl", "desktopDownloadUrl")),
    releasePageUrl: nonEmptyText(member(fields, "releasePageUrl")),
  };
}

/**
 * Asks the three sources in turn and describes the outcome; never rejects.
 * A download link that is not https is replaced by the site's own installer
 * link, as when the source gives none.
 */
export async function checkForUpdate(fetchVersionSource: UpdateSourceFetch = fetchSource): Promise<UpdateCheckResult> {
  const currentVersion = getAppVersion();
  const website = getWebsiteBaseUrl();
  const builtInDownloadUrl = `${website}/downloads/Corvalinde-setup.exe`;
  const builtInReleasePageUrl = `${website}/application-pc`;
  const sources = [`${website}/api/desktop/latest`, `${website}/downloads/desktop-latest.json`, `${getApiBaseUrl()}/api/version`];

  let detail = "Vérification impossible.";
  for (const url of sources) {
    try {
      const answer = await fetchVersionSource(url);
      if (!answer.ok) void answer.cancelBody?.().catch(() => undefined);
      const body = answer.ok ? await answer.json() : null;
      if (body === null) {
        detail = `Vérification impossible (${url}).`;
        continue;
      }
      const info = readVersionInfo(body, url);
      if (info.version === null) {
        detail = "Version distante indisponible.";
        continue;
      }
      const updateAvailable = isNewerVersion(currentVersion, info.version);
      return {
        currentVersion,
        remoteVersion: info.version,
        updateAvailable,
        downloadUrl: isHttpsUrl(info.downloadUrl) ? info.downloadUrl : builtInDownloadUrl,
        releasePageUrl: info.releasePageUrl ?? builtInReleasePageUrl,
        detail: updateAvailable
          ? `Une version plus récente est disponible (${info.version}).`
          : "Vous utilisez la version la plus récente publiée.",
      };
    } catch (failure) {
      detail = failure instanceof Error ? failure.message : "Vérification impossible.";
    }
  }
  return { currentVersion, remoteVersion: null, updateAvailable: false, downloadUrl: null, releasePageUrl: builtInReleasePageUrl, detail };
}
