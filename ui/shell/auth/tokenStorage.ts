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

/**
 * Every operation passes the credential store's rejection on unchanged
 * ("keyring write failed: ..."), for the caller to show or ignore.
 */
export const tokenStorage = {
  /** The number of the current sign-in session (see `renewSession`). */
  currentSession(): number {
    return sessionNumber;
  },

  /**
   * A sign-in: begins a new session, replaces the access token, then stores
   * the refresh token. When the store refuses, the new access token is kept
   * and the store still holds the previous refresh token.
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
    if (!isDesktopRuntime()) return memoryRefreshToken;
    await migrateLegacyRefreshToken();
    return keyringGetRefresh();
  },

  /** Drops both tokens and ends the session; the stored entry is deleted last. */
  async clear(): Promise<void> {
    sessionNumber++;
    accessToken = null;
    memoryRefreshToken = null;
    if (isDesktopRuntime()) await keyringDeleteRefresh();
  },
};

/** Replaces the access token, then stores the refresh token (see `setSession`). */
async function storeTokens(session: AuthSession): Promise<void> {
  accessToken = session.access;
  if (isDesktopRuntime()) {
    await keyringSetRefresh(session.refresh);
    memoryRefreshToken = null;
  } else {
    memoryRefreshToken = session.refresh;
  }
}
