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

/**
 * Every operation passes the credential store's rejection on unchanged
 * ("keyring write failed: ..."), for the caller to show or ignore.
 */
export const tokenStorage = {
  /**
   * Replaces the access token, then stores the refresh token. When the store
   * refuses, the new access token is kept and the store still holds the
   * previous refresh token.
   */
  async setSession(session: AuthSession): Promise<void> {
    accessToken = session.access;
    if (isDesktopRuntime()) {
      await keyringSetRefresh(session.refresh);
      memoryRefreshToken = null;
    } else {
      memoryRefreshToken = session.refresh;
    }
  },

  /**
   * Replaces the access token alone: the desktop host stored the refresh
   * token of the same answer itself (the host's refresh exchange).
   */
  setAccess(access: string): void {
    accessToken = access;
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

  /** Drops both tokens; the stored entry is deleted last. */
  async clear(): Promise<void> {
    accessToken = null;
    memoryRefreshToken = null;
    if (isDesktopRuntime()) await keyringDeleteRefresh();
  },
};
