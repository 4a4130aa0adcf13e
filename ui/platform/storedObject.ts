// Reading a JSON object kept in the page's local storage (drafts).

/** The object stored under `key`; null when there is none, it is not a JSON object, or storage cannot be read. */
export function readStoredObject(key: string): Record<string, unknown> | null {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return null;
    const stored: unknown = JSON.parse(text);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return null;
    return stored as Record<string, unknown>;
  } catch {
    return null;
  }
}
