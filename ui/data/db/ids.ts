// Row ids, timestamps and optional-text cleaning shared by the repositories.

/** A new random UUID (version 4), 36 lower-case characters with hyphens. */
export async function newId(): Promise<string> {
  return crypto.randomUUID();
}

/** The current instant as ISO-8601 UTC text with milliseconds and "Z". */
export function nowIso(): string {
  return new Date().toISOString();
}

/** The trimmed text, or null when the value is not a text or nothing is left. */
export function trimOrNull(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}
