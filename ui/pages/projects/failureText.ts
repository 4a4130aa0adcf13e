// The text a page shows for a failure, and the run of an action that shows
// it: the failure's own message, else the page's fixed fallback.

import { errorMessageOr } from "../../shell/api/apiErrors";

/** The text `errorMessage` shows for the failure, with `fallback` when it carries none. */
export const failureText = errorMessageOr;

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
