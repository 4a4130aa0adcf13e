// Connects the synchronisation to the rest of the program when the program
// loads: every user change of a synchronised table reaches the engine's
// queue, the sign-in starts and stops the automatic synchronisation, the
// media file transfer takes the runs' file phase, file downloads carry the
// session's tokens, and a restore holds the synchronisation while it runs.

import { setMutationListener } from "../data/db/mutations";
import { setSyncHolder } from "../data/sync/syncHold";
import { refreshAccessToken } from "../shell/api/tokenRefresh";
import { registerSessionSync } from "../shell/auth/sessionSync";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { setSessionTokenSource } from "./accountFileTransfer";
import { isAutoSyncEnabled } from "./autoSyncScheduler";
import { installFileTransfer } from "./fileTransferRunner";
import { enqueueMutation, startSessionSync, stopSessionSync } from "./syncEngine";

export function installSync(): void {
  setMutationListener((entity, entityId, operation) => void enqueueMutation(entity, entityId, operation));
  registerSessionSync({ startSessionSync, stopSessionSync });
  installFileTransfer();
  // A restore replaces the account's data: the run in progress is abandoned
  // and the session's synchronisation starts again once it has ended.
  setSyncHolder({
    hold: async () => {
      const wasOn = isAutoSyncEnabled();
      await stopSessionSync();
      return wasOn;
    },
    release: async (wasOn) => {
      if (wasOn) await startSessionSync();
    },
  });
  setSessionTokenSource({ getAccess: () => tokenStorage.getAccess(), currentSession: () => tokenStorage.currentSession(), refreshAccessToken });
}
