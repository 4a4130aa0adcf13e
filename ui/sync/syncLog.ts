// The synchronisation's logger: short French messages with an optional
// context object, kept in a ring of the newest lines (read by the diagnostic
// report) and copied to the web view's console. Credentials never reach
// either: keys that name a token, secret, password, authorization, cookie or
// header (and the API's "access" and "refresh") are left out at every depth,
// and bearer tokens inside texts are masked. The data store's sync bookkeeping writes here too, through its sink.

import { setSyncLogSink } from "../data/sync/syncLogSink";

export const SYNC_LOG_CAPACITY = 200;
export const SYNC_LOG_PREFIX = "[Sync]";

/** Longest top-level text kept whole in a context; longer ones are cut and end with "…". */
const CONTEXT_TEXT_LIMIT = 180;
const SECRET_KEY_PARTS = ["token", "secret", "password", "authorization", "cookie", "header"];
/** The cloud API's own names of the two tokens in its bodies. */
const SECRET_KEYS = new Set(["access", "refresh"]);
const BEARER_TEXT = /\bBearer\s+[^\s"',;]+/gi;
const MAX_DEPTH = 8;
/** The set of objects seen for a value that is no object: never added to, as such a value is not walked. */
const NO_OBJECTS_SEEN = new WeakSet<object>();

export type SyncLogLevel = "INFO" | "WARN" | "ERROR";
export type SyncLogContext = Record<string, unknown>;

/** The ring: lines in arrival order once `oldest` is taken as its start. */
const ring: string[] = [];
let oldest = 0;

function addLine(line: string): void {
  if (ring.length < SYNC_LOG_CAPACITY) {
    ring.push(line);
    return;
  }
  ring[oldest] = line;
  oldest = (oldest + 1) % SYNC_LOG_CAPACITY;
}

/** The answers for the keys met so far: a sync logs the same few keys thousands of times. */
const secretKeyAnswers = new Map<string, boolean>();

function isSecretKey(key: string): boolean {
  let secret = secretKeyAnswers.get(key);
  if (secret === undefined) {
    const lower = key.toLowerCase();
    secret = SECRET_KEYS.has(lower) || SECRET_KEY_PARTS.some((part) => lower.includes(part));
    if (secretKeyAnswers.size < 1_000) secretKeyAnswers.set(key, secret);
  }
  return secret;
}

function maskBearer(text: string): string {
  return text.replace(BEARER_TEXT, "Bearer [masqué]");
}

/** A value below the top level, with secret keys left out and errors written as their name, message, code and status. */
function scrubValue(value: unknown, depth: number, seen: WeakSet<object>): unknown {
  if (typeof value === "string") return maskBearer(value);
  if (typeof value === "bigint") return value.toString();
  if (typeof value === "function" || typeof value === "symbol") return undefined;
  if (value === null || typeof value !== "object") return value;
  if (seen.has(value)) return "[cycle]";
  if (depth >= MAX_DEPTH) return "[…]";
  seen.add(value);
  try {
    if (Array.isArray(value)) return value.map((item) => scrubValue(item, depth + 1, seen));
    const source = value instanceof Error ? errorFields(value) : (value as Record<string, unknown>);
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(source)) {
      if (!isSecretKey(key)) out[key] = scrubValue(item, depth + 1, seen);
    }
    return out;
  } finally {
    seen.delete(value);
  }
}

function errorFields(error: Error): Record<string, unknown> {
  const fields: Record<string, unknown> = { name: error.name, message: error.message };
  const { code, status } = error as { code?: unknown; status?: unknown };
  if (code !== undefined) fields.code = code;
  if (status !== undefined) fields.status = status;
  return fields;
}

/**
 * The context as it is logged: secret keys left out (nested objects
 * included), top-level texts longer than 180 characters cut to 180 followed
 * by "…", bearer tokens inside texts masked, error values written as
 * {name, message, code, status}; other values unchanged.
 */
export function filterLogContext(context: SyncLogContext): SyncLogContext {
  const out: SyncLogContext = {};
  for (const [key, value] of Object.entries(context)) {
    if (isSecretKey(key)) continue;
    if (typeof value === "string") {
      const masked = maskBearer(value);
      out[key] = masked.length > CONTEXT_TEXT_LIMIT ? `${masked.slice(0, CONTEXT_TEXT_LIMIT)}…` : masked;
    } else if (value === null || typeof value !== "object") {
      out[key] = scrubValue(value, 1, NO_OBJECTS_SEEN);
    } else {
      out[key] = scrubValue(value, 1, new WeakSet());
    }
  }
  return out;
}

function contextJson(context: SyncLogContext): string {
  try {
    return JSON.stringify(context);
  } catch {
    return '{"contexte":"illisible"}';
  }
}

function write(level: SyncLogLevel, message: string, context?: SyncLogContext): void {
  const time = new Date().toISOString();
  const text = maskBearer(String(message));
  const filtered = context === undefined || context === null ? undefined : filterLogContext(context);
  addLine(`${time} [${level}] ${text}${filtered === undefined ? "" : ` ${contextJson(filtered)}`}`);
  const line = `${time} ${text}`;
  const method = level === "ERROR" ? console.error : level === "WARN" ? console.warn : console.log;
  if (filtered === undefined) method(SYNC_LOG_PREFIX, line);
  else method(SYNC_LOG_PREFIX, line, filtered);
}

/** The logger of the synchronisation; debug records nothing. */
export const syncLog = {
  info: (message: string, context?: SyncLogContext) => write("INFO", message, context),
  warn: (message: string, context?: SyncLogContext) => write("WARN", message, context),
  error: (message: string, context?: SyncLogContext) => write("ERROR", message, context),
  debug: (_message: string, _context?: SyncLogContext) => undefined,
};

/** A copy of the ring, oldest line first. */
export function getSyncLogLines(): string[] {
  return [...ring.slice(oldest), ...ring.slice(0, oldest)];
}

setSyncLogSink(write);
