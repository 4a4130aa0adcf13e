// Error texts as the data store compares them.

/**
 * The text of any thrown value: the trimmed message of an error, a trimmed
 * text, an object's trimmed message followed by its code in parentheses when
 * it carries one; else "Erreur inconnue".
 */
export function errorText(error: unknown): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message.trim();
  if (typeof error === "string" && error.trim() !== "") return error.trim();
  if (error && typeof error === "object") {
    const { message, code } = error as { message?: unknown; code?: unknown };
    if (typeof message === "string" && message.trim() !== "") {
      return code !== undefined && code !== null && String(code) !== "" ? `${message.trim()} (${String(code)})` : message.trim();
    }
  }
  return "Erreur inconnue";
}

/** True when the error text holds `phrase`, ignoring case. */
export function errorMentions(error: unknown, phrase: string): boolean {
  return errorText(error).toLowerCase().includes(phrase.toLowerCase());
}

const DISK_FULL = /no space left on device|enospc|os error 28|disk quota exceeded/i;

/** True when the error says that the disk (or the user's quota) is full. */
export function isDiskFullError(error: unknown): boolean {
  return DISK_FULL.test(errorText(error));
}

/** The system's text of a file failure for a French sentence: "espace disque insuffisant" for a full disk. */
export function fileFailureText(error: unknown): string {
  return isDiskFullError(error) ? "espace disque insuffisant" : errorText(error);
}
