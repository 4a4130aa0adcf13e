// The one holder of the signed-in user's tokens: the access token in memory
// only, the refresh token in the credential store (in memory only outside
// the desktop program, for development in a plain browser). Tokens are
// never written anywhere else: not to a log, a message or web storage.

import { isDesktopRuntime } from "../../platform/bridge";
import { keyringDeleteRefresh, keyringGetRefresh, keyringSetRefresh } from "../../platform/keyring";
import { migrateLegacyRefreshToken } from "./secureStore";

/** The tokens that sign-in and refresh give. */
export interface AuthSession {
  access: string;
  refresh: string;
}

let accessToken: string | null = null;
let memoryRefreshToken: string | null = null;
// Which sign-in the tokens belong to: a new number at each sign-in and
// sign-out, the same across refreshes. A refresh answered after its session
// ended is dropped by comparing it.
let sessionNumber = 0;
// Set when the credential store would not keep the refresh token (no Secret
// Service, a locked keyring, its prompt dismissed): the sign-in then holds
// for this run only, in memory, and the store is not asked again (each ask
// could put the keyring's prompt in front of the user once more) until the
// next sign-out.
let keptForThisRunOnly = false;

/** The technical text of a credential-store failure, for the log; it never holds a token. */
function logCredentialStoreFailure(failure: unknown): void {
  console.warn(`[Auth] trousseau de clés : ${failure instanceof Error ? failure.message : String(failure)}`);
}

/**
 * getRefresh and clear pass the credential store's rejection on unchanged
 * ("keyring read failed: ..."), for the caller to show or ignore.
 */
export const tokenStorage = {
  /** The number of the current sign-in session (see `renewSession`). */
  currentSession(): number {
    return sessionNumber;
  },

  /** True when the sign-in lives in memory only, because the credential store refused it; it ends with the program. */
  isKeptForThisRunOnly(): boolean {
    return keptForThisRunOnly;
  },

  /**
   * A sign-in: begins a new session and keeps its tokens (see `storeTokens`:
   * in memory for this run when the credential store refuses them).
   */
  async setSession(session: AuthSession): Promise<void> {
    sessionNumber++;
    await storeTokens(session);
  },

  /**
   * The tokens of a refresh made during session `of`; dropped (false) when
   * that session has ended meanwhile.
   */
  async renewSession(of: number, session: AuthSession): Promise<boolean> {
    if (of !== sessionNumber) return false;
    await storeTokens(session);
    return true;
  },

  /**
   * Replaces the access token alone, when session `of` is still the current
   * one (else drops it and gives false): the desktop host stored the refresh
   * token of the same answer itself (the host's refresh exchange).
   */
  setAccess(access: string, of: number = sessionNumber): boolean {
    if (of !== sessionNumber) return false;
    accessToken = access;
    return true;
  },

  getAccess(): string | null {
    return accessToken;
  },

  /** The stored refresh token, asked afresh each time; the first call of a run first moves a token out of the older vault. */
  async getRefresh(): Promise<string | null> {
    if (!isDesktopRuntime() || keptForThisRunOnly) return memoryRefreshToken;
    // The first call of a run has just asked the store: its answer is fresh.
    const moved = await migrateLegacyRefreshToken();
    return moved === undefined ? keyringGetRefresh() : moved;
  },

  /** Drops both tokens and ends the session; the stored entry is deleted last. The next sign-in asks the store again. */
  async clear(): Promise<void> {
    sessionNumber++;
    accessToken = null;
    memoryRefreshToken = null;
    keptForThisRunOnly = false;
    if (isDesktopRuntime()) await keyringDeleteRefresh();
  },
};

/**
 * Replaces the access token, then stores the refresh token. When the store
 * refuses, both tokens are kept in memory for this run (see
 * `isKeptForThisRunOnly`) and the store still holds what it held.
 */
async function storeTokens(session: AuthSession): Promise<void> {
  accessToken = session.access;
  if (!isDesktopRuntime() || keptForThisRunOnly) {
    memoryRefreshToken = session.refresh;
    return;
  }
  const of = sessionNumber;
  try {
    await keyringSetRefresh(session.refresh);
    memoryRefreshToken = null;
  } catch (failure) {
    logCredentialStoreFailure(failure);
    // A sign-out while the store answered: its session's tokens are gone.
    if (of !== sessionNumber) return;
    memoryRefreshToken = session.refresh;
    keptForThisRunOnly = true;
  }
}
