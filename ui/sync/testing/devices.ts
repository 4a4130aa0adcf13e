// Tests that play several computers of one account: each computer is a
// harness with its own folders; switching closes the account here and opens
// it on the other computer, signed in there.

import { afterEach, beforeEach } from "vitest";

import { bindAccountDb, unbindAccountDb } from "../../data/account/accountDb";
import { TEST_USER } from "../../data/testing/repoTestEnv";
import { refreshAccessToken } from "../../shell/api/tokenRefresh";
import { authService } from "../../shell/auth/authService";
import { tokenStorage } from "../../shell/auth/tokenStorage";
import { DEMO_CREDENTIALS } from "../../shell/testing/cloudTestEnv";
import { setSessionTokenSource } from "../accountFileTransfer";
import { resetSyncEngineState } from "../syncEngine";

/** Closes the current computer's database and opens the account on `target`, signed in with the demo account. */
export async function switchToComputer(target: { url: string; token: string }): Promise<void> {
  resetSyncEngineState();
  await unbindAccountDb();
  window.__CORVALINDE_BRIDGE__ = Object.freeze({ endpoint: `${target.url}/ipc/`, headers: Object.freeze({ "X-Harness-Token": target.token }) });
  await bindAccountDb(TEST_USER);
  await authService.login(DEMO_CREDENTIALS);
}

/** File downloads carry the signed-in session's tokens, as the program installs them. */
export function useDownloadTokens(): void {
  beforeEach(() => {
    setSessionTokenSource({ getAccess: () => tokenStorage.getAccess(), currentSession: () => tokenStorage.currentSession(), refreshAccessToken });
  });
  afterEach(() => setSessionTokenSource(null));
}
