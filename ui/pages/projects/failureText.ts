// The text a page shows for a failure: the failure's own message, else the
// page's fixed fallback.

/** The trimmed message of an error, a text or an object with a message; else `fallback`. */
export function failureText(failure: unknown, fallback: string): string {
  let text = "";
  if (failure instanceof Error) text = failure.message;
  else if (typeof failure === "string") text = failure;
  else if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") text = (failure as { message: string }).message;
  return text.trim() || fallback;
}
