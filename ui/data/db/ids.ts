// Row ids, timestamps and optional-text cleaning shared by the repositories.

/** A new random UUID (version 4), 36 lower-case characters with hyphens. */
export async function newId(): Promise<string> {
  return crypto.randomUUID();
}

/** The current instant as ISO-8601 UTC text with milliseconds and "Z". */
export function nowIso(): string {
  return new Date().toISOString();
}

/** A stored date and time without a zone: SQLite's "YYYY-MM-DD HH:MM:SS" and ISO text without its offset. */
const ZONELESS_TIME = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)$/;

/**
 * The instant, in ms since the epoch, of a stored time; NaN when it is not
 * one. A time without a zone (SQLite's datetime('now'), older rows) is read
 * as UTC, as SQLite writes it, never as the computer's local time.
 */
export function storedInstant(value: unknown): number {
  if (typeof value !== "string") return NaN;
  const text = value.trim();
  const zoneless = ZONELESS_TIME.exec(text);
  return Date.parse(zoneless ? `${zoneless[1]}T${zoneless[2]}Z` : text);
}

/** A stored time as sent to the cloud: a time without a zone as its ISO-8601 UTC text, any other text unchanged. */
export function storedTimeIso(value: unknown): string {
  const text = String(value ?? "");
  return ZONELESS_TIME.test(text.trim()) ? new Date(storedInstant(text)).toISOString() : text;
}

/** The trimmed text, or null when the value is not a text or nothing is left. */
export function trimOrNull(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}
