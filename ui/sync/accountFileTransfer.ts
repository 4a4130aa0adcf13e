// The two network operations on account files of the media transfer: the
// authenticated download of a cloud file into the account folder (through a
// ".part" file) and the multipart upload of a local file, both through the
// host's HTTP service, which writes and reads the files itself.

import { resolveAccountFile } from "../data/account/accountFiles";
import { configRelativeForm, getAppConfigDir, getFileOps, makeDirectory, normalizePath, type FileInfo } from "../data/account/fileOps";
import { platformFetch, platformUploadFile, type PlatformResponse, type SavedBody } from "../platform/http";

export const CLIENT_PLATFORM_HEADER = "X-Client-Platform";
export const CLIENT_PLATFORM = "desktop";
export const DEFAULT_DOWNLOAD_TIMEOUT_MS = 120_000;

export interface DownloadOptions {
  /** Extra headers; an Authorization entry gives the token to use. */
  headers?: Record<string, string>;
  /** Connection time-out in ms (default 120,000). */
  timeoutMs?: number;
  /** Byte count the file must have; 0 or none: not checked. */
  expectedSize?: number;
}

export interface MultipartUploadOptions {
  httpMethod: string;
  /** Name of the file part. */
  fieldName: string;
  /** Text fields, sent in this order before the file. */
  parameters?: Record<string, string>;
  headers?: Record<string, string>;
  /** Type of the file part (default "application/octet-stream"). */
  mimeType?: string;
}

export interface UploadResult {
  status: number;
  body: string;
}

/** A download answered with a status outside 200-299. */
export class DownloadHttpError extends Error {
  constructor(
    readonly httpStatus: number,
    readonly errorCode?: string,
  ) {
    super(`HTTP ${httpStatus}`);
    this.name = "DownloadHttpError";
  }
}

/** The session's tokens, as the sign-in keeps them. */
export interface SessionTokenSource {
  /** The access token held in memory, or null. */
  getAccess(): string | null;
  /** The number of the current sign-in session. */
  currentSession(): number;
  /** A new access token from the stored refresh token, or null (also once session `of` ended); never rejects. */
  refreshAccessToken(of?: number): Promise<string | null>;
}

const NO_SESSION: SessionTokenSource = { getAccess: () => null, currentSession: () => 0, refreshAccessToken: async () => null };
let sessionTokens: SessionTokenSource = NO_SESSION;

/** Gives the downloads the session's tokens (the sign-in installs them; null: none). */
export function setSessionTokenSource(source: SessionTokenSource | null): void {
  sessionTokens = source ?? NO_SESSION;
}

function isAuthorization(name: string): boolean {
  return name.toLowerCase() === "authorization";
}

/**
 * The headers of a download: "X-Client-Platform": "desktop", the given
 * headers, then "Authorization": "Bearer <token>" replacing a given one; the
 * token is the given one, else the session's access token, else a refreshed
 * one. Without any token the request carries no Authorization.
 */
export async function downloadHeaders(headers: Record<string, string> = {}): Promise<Record<string, string>> {
  const given = Object.entries(headers).find(([name]) => isAuthorization(name))?.[1];
  const fromHeader = given?.replace(/^\s*bearer\s*/i, "").trim() || null;
  const token = fromHeader ?? sessionTokens.getAccess() ?? (await sessionTokens.refreshAccessToken());
  const result: Record<string, string> = { [CLIENT_PLATFORM_HEADER]: CLIENT_PLATFORM };
  for (const [name, value] of Object.entries(headers)) if (!isAuthorization(name)) result[name] = value;
  if (token) result.Authorization = `Bearer ${token}`;
  return result;
}

async function errorCodeOf(response: PlatformResponse): Promise<string | undefined> {
  try {
    const code = (JSON.parse(await response.text()) as { code?: unknown } | null)?.code;
    return typeof code === "string" && code.trim() !== "" ? code.trim() : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Downloads `url` into `target` (relative to the configuration folder, inside
 * the bound account's folder; its folder is created): after a 401 the token
 * is refreshed once and the request sent again. The bytes are written to
 * "<target>.part", which then replaces the target in one rename. Fails with
 * `DownloadHttpError` for a status outside 200-299, "Fichier téléchargé vide"
 * for an empty body, "Taille du fichier téléchargé invalide" when the size
 * differs from `expectedSize`: in those cases the target is left as it was and
 * the .part file is removed. Gives the placed file's details (its size and
 * time of last change, which the rename keeps), so that a caller recording
 * them needs no look-up of the file afterwards.
 */
export async function downloadToFile(target: string, url: string, options: DownloadOptions = {}): Promise<FileInfo> {
  const file = resolveAccountFile(normalizePath(target));
  if (file === null) throw new Error(`Chemin de téléchargement hors du dossier du compte : ${target}`);
  const part = `${file}.part`;
  const files = getFileOps();
  // The folder is made and a leftover .part file removed while the request
  // is on its way (both done before its answer is looked at); a folder that
  // cannot be made still fails the download.
  const folderMade = makeDirectory(file.slice(0, file.lastIndexOf("/")), { intermediates: true });
  const partRemoved = folderMade.then(() => files.remove(part, false)).catch(() => undefined);

  const connectTimeout = options.timeoutMs ?? DEFAULT_DOWNLOAD_TIMEOUT_MS;
  // The file goes to this session's account folder: a refresh after a
  // sign-out or another sign-in must not fetch it as another account.
  const session = sessionTokens.currentSession();
  let headers: Record<string, string>;
  let response: PlatformResponse;
  try {
    headers = await downloadHeaders(options.headers);
    response = await platformFetch(url, { method: "GET", headers, connectTimeout });
  } finally {
    await partRemoved;
  }
  try {
    await folderMade;
  } catch (error) {
    await response.cancelBody();
    throw error;
  }
  if (response.status === 401) {
    const token = await sessionTokens.refreshAccessToken(session);
    if (token) {
      await response.cancelBody();
      response = await platformFetch(url, { method: "GET", headers: { ...headers, Authorization: `Bearer ${token}` }, connectTimeout });
    }
  }
  if (!response.ok) throw new DownloadHttpError(response.status, await errorCodeOf(response));

  // The host writes the body straight into the .part file.
  const dropPart = () => files.remove(part, false).catch(() => undefined);
  let saved: SavedBody;
  try {
    saved = await response.saveBodyTo(part);
  } catch (error) {
    await dropPart();
    throw error;
  }
  const { size, modificationTime } = saved;
  const refusal =
    size === 0 ? "Fichier téléchargé vide"
    : options.expectedSize !== undefined && options.expectedSize > 0 && size !== options.expectedSize ? "Taille du fichier téléchargé invalide"
    : null;
  if (refusal !== null) {
    await dropPart();
    throw new Error(refusal);
  }
  await files.rename(part, file);
  return { exists: true, isDirectory: false, size, modificationTime };
}

/**
 * Sends the local file as a multipart form (text fields first, then the file
 * under `fieldName`, named by the path's last segment) with the given method
 * and headers, without refreshing any token; the host reads the file as the
 * request goes out. Gives the status and the body text whatever the status.
 * Transport and read errors reach the caller.
 */
export async function uploadMultipart(url: string, localPath: string, options: MultipartUploadOptions): Promise<UploadResult> {
  const relative = await configRelativeForm(localPath);
  const path = relative !== null ? `${await getAppConfigDir()}/${relative}` : localPath;
  const headers = Object.entries(options.headers ?? {}).filter(([name]) => name.toLowerCase() !== "content-type");
  const response = await platformUploadFile(url, {
    method: options.httpMethod,
    headers,
    file: {
      path,
      fieldName: options.fieldName,
      fileName: localPath.split(/[/\\]/).pop() || "file",
      mimeType: options.mimeType ?? "application/octet-stream",
      fields: Object.entries(options.parameters ?? {}),
    },
  });
  return { status: response.status, body: await response.text() };
}
