// The diagnostic report: a plain French text for support that sums up the
// installation, the cloud API, the account, the local database, the
// synchronisation, the storage and the newest synchronisation log lines. It
// holds no e-mail address, token, password or business record.

import { getCurrentAccountId } from "../data/account/accountDb";
import { checkLocalDb } from "../data/account/localDbCheck";
import { isDesktopRuntime } from "../platform/bridge";
import { getDeviceLabel } from "../shell/api/clientInfo";
import { httpFetch } from "../shell/api/transport";
import { getApiBaseUrl, getAppVersion } from "../shell/config";
import { getSyncLogLines } from "../sync/syncLog";
import type { SyncSnapshot } from "../sync/syncEngine";
import { oneDecimal } from "./storageFigures";

const NONE = "—";
const LOG_LINES_IN_REPORT = 80;
/** Names the desktop host of this program (the runtime line). */
export const RUNTIME_LABEL = "Hôte bureau Linux (WebKitGTK)";

export interface DiagnosticReportInput {
  userId: string | number | null;
  organizationId: string | number | null;
  emailVerified: boolean | null;
  syncSnapshot: SyncSnapshot | null;
  localDbError: string | null;
  accountStoragePath: string | null;
}

export interface ApiProbeResult {
  health: string;
  apiVersion: string;
}

/** A plain GET of the API without authorisation; resolves with its status and its body read as JSON when 2xx. */
async function plainGet(path: string): Promise<{ ok: boolean; body: unknown }> {
  const response = await httpFetch(`${getApiBaseUrl()}${path}`, { method: "GET", headers: { Accept: "application/json" } });
  return response.ok ? { ok: true, body: await response.json() } : { ok: false, body: null };
}

function member(body: unknown, name: string): unknown {
  return typeof body === "object" && body !== null ? (body as Record<string, unknown>)[name] : undefined;
}

/** The health's `status` member, "ok" when it has none. */
export function healthText(body: unknown): string {
  const status = member(body, "status");
  return status === undefined || status === null ? "ok" : String(status);
}

/** The version body's `version`, else its `api`, else "—". */
export function versionText(body: unknown): string {
  for (const name of ["version", "api"]) {
    const value = member(body, name);
    if (value !== undefined && value !== null && value !== "") return String(value);
  }
  return NONE;
}

/** Health and version of the API; never rejects ("indisponible", "erreur réseau"). */
export async function probeApiHealth(): Promise<ApiProbeResult> {
  const result: ApiProbeResult = { health: "indisponible", apiVersion: NONE };
  try {
    const health = await plainGet("/api/health");
    if (health.ok) result.health = healthText(health.body);
    const version = await plainGet("/api/version");
    if (version.ok) result.apiVersion = versionText(version.body);
  } catch {
    result.health = "erreur réseau";
  }
  return result;
}

const orNone = (value: string | number | null | undefined) => (value === null || value === undefined || value === "" ? NONE : String(value));
const yesNo = (value: boolean) => (value ? "oui" : "non");

/** The report's lines, LF-joined, no final line feed. Never rejects because of a check. */
export async function buildDiagnosticReport(input: DiagnosticReportInput, now: () => Date = () => new Date()): Promise<string> {
  const database = await checkLocalDb();
  const api = await probeApiHealth();
  const device = await getDeviceLabel();
  const snapshot = input.syncSnapshot;
  const storage = snapshot?.cloudStatus?.storage;
  const lines = [
    "=== Corvalinde Desktop — diagnostic ===",
    `Généré le: ${now().toISOString()}`,
    "",
    "[Application]",
    `Version: ${getAppVersion()}`,
    `${RUNTIME_LABEL}: ${yesNo(isDesktopRuntime())}`,
    `Poste: ${device}`,
    "",
    "[API]",
    `URL: ${getApiBaseUrl()}`,
    `Health: ${api.health}`,
    `Version API: ${api.apiVersion}`,
    "",
    "[Compte]",
    `Utilisateur SQLite: ${input.userId === null ? NONE : `u${input.userId}`}`,
    `Compte lié: ${orNone(getCurrentAccountId())}`,
    `Organisation: ${orNone(input.organizationId)}`,
    `Email vérifié: ${input.emailVerified === null ? NONE : yesNo(input.emailVerified)}`,
    "",
    "[SQLite locale]",
    `État: ${database.ok ? "OK" : "erreur"}`,
    `Détail: ${database.detail}`,
    ...(input.localDbError ? [`Erreur bind: ${input.localDbError}`] : []),
    "",
    "[Synchronisation]",
    `Dernière sync OK: ${orNone(snapshot?.lastSyncAt)}`,
    `File d'attente: ${snapshot ? String(snapshot.pendingCount) : NONE}`,
    `Erreur sync: ${orNone(snapshot?.lastSyncError)}`,
    `Pause auto file: ${yesNo(snapshot?.queueAutoPaused === true)}`,
    `Force re-login: ${yesNo(snapshot?.cloudStatus?.forceRelogin === true)}`,
    "",
    "[Stockage]",
    ...(input.accountStoragePath ? [`Dossier compte: ${input.accountStoragePath}`] : []),
    storage ? `Cloud: ${oneDecimal(storage.usedMb)} / ${oneDecimal(storage.quotaMb)} Mo` : `Cloud: ${NONE}`,
    "",
    "[Logs sync récents]",
    ...getSyncLogLines().slice(-LOG_LINES_IN_REPORT),
  ];
  return withoutPersonalData(lines.join("\n"));
}

const EMAIL_ADDRESS = /[^\s@"'<>(){}[\],;:]+@[^\s@"'<>(){}[\],;:]+\.[A-Za-z]{2,}/g;
const BEARER_TEXT = /\bBearer\s+[^\s"',;]+/gi;

/** E-mail addresses and bearer tokens that a log line or an error text may quote, masked. */
export function withoutPersonalData(text: string): string {
  return text.replace(BEARER_TEXT, "Bearer [masqué]").replace(EMAIL_ADDRESS, "[email masqué]");
}

/**
 * Builds the report and puts it on the clipboard: through the web view's
 * clipboard when it offers a write (its refusal is the failure), else through
 * a hidden text field and the copy command ("Copie impossible." when that
 * fails). Call it straight from the click that asks for the copy.
 */
export async function copyDiagnosticReport(input: DiagnosticReportInput): Promise<void> {
  const report = buildDiagnosticReport(input);
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (typeof clipboard?.write === "function" && typeof ClipboardItem === "function") {
    // WebKit refuses a clipboard write that starts after the report's checks
    // (they may wait for the network): the write starts now, inside the
    // user's click, with an item that waits for the text.
    const item = new ClipboardItem({ "text/plain": report.then((text) => new Blob([text], { type: "text/plain" })) });
    await Promise.all([clipboard.write([item]), report]);
    return;
  }
  if (typeof clipboard?.writeText === "function") {
    await clipboard.writeText(await report);
    return;
  }
  copyWithCommand(await report);
}

function copyWithCommand(text: string): void {
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.top = "0";
  field.style.left = "0";
  field.style.opacity = "0";
  document.body.appendChild(field);
  let copied = false;
  try {
    field.focus();
    field.select();
    copied = document.execCommand("copy");
  } finally {
    field.remove();
  }
  if (!copied) throw new Error("Copie impossible.");
}

/** The report's input from the signed-in state, as both callers build it. */
export function diagnosticInputFrom(
  user: { id: string | number; organization_id?: string | number | null; email_verified?: boolean | null } | null,
  syncSnapshot: SyncSnapshot | null,
  localDbError: string | null,
  accountStoragePath: string | null,
): DiagnosticReportInput {
  return {
    userId: user?.id ?? null,
    organizationId: user?.organization_id ?? null,
    emailVerified: typeof user?.email_verified === "boolean" ? user.email_verified : null,
    syncSnapshot,
    localDbError,
    accountStoragePath,
  };
}
