// The start-up's lookup of the stored sign-in (the refresh token in the
// credential store, after the one-time move out of the older vault). The
// page's first script starts it, before React and the first screen are
// parsed, so that the credential store answers meanwhile; the start-up
// restoring takes it once, or asks the store itself.

import { tokenStorage } from "./tokenStorage";

let earlyLookup: Promise<string | null> | null = null;

/** Starts reading the stored refresh token now, for the start-up restoring to take; a second call does nothing. */
export function startStoredSignInLookup(): void {
  if (earlyLookup) return;
  earlyLookup = tokenStorage.getRefresh();
  // Its failure is the restoring's to report, once it takes the lookup.
  earlyLookup.catch(() => undefined);
}

/** The lookup started early (once), else a new one. */
export function takeStoredSignInLookup(): Promise<string | null> {
  const lookup = earlyLookup ?? tokenStorage.getRefresh();
  earlyLookup = null;
  return lookup;
}
