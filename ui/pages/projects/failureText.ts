// The text a page shows for a failure, and the run of an action that shows
// it: the failure's own message, else the page's fixed fallback.

/** The trimmed message of an error, a text or an object with a message; else `fallback`. */
export function failureText(failure: unknown, fallback: string): string {
  let text = "";
  if (failure instanceof Error) text = failure.message;
  else if (typeof failure === "string") text = failure;
  else if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") text = (failure as { message: string }).message;
  return text.trim() || fallback;
}

/**
 * Runs `action` with `setBusy(true)` before and `setBusy(false)` after, in
 * every case; a failure reaches `showFailure` as `failureText` with
 * `fallback`. Never rejects.
 */
export async function runShowingFailure(
  setBusy: (busy: boolean) => void,
  action: () => Promise<void>,
  showFailure: (text: string) => void,
  fallback: string,
): Promise<void> {
  setBusy(true);
  try {
    await action();
  } catch (failure) {
    showFailure(failureText(failure, fallback));
  } finally {
    setBusy(false);
  }
}

/** When a write finds its project gone (archived or removed meanwhile). */
export const PROJECT_GONE = "Ce chantier n'existe plus ou a été archivé.";
