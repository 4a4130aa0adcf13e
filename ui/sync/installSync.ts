// Connects the synchronisation to the rest of the program when the program
// loads: every user change of a synchronised table reaches the engine's
// queue, the sign-in starts and stops the automatic synchronisation, the
// media file transfer takes the runs' file phase, and file downloads carry
// the session's tokens.

import { setMutationListener } from "../data/db/mutations";
import { refreshAccessToken } from "../shell/api/tokenRefresh";
import { registerSessionSync } from "../shell/auth/sessionSync";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { setSessionTokenSource } from "./accountFileTransfer";
import { installFileTransfer } from "./fileTransferRunner";
import { enqueueMutation, startSessionSync, stopSessionSync } from "./syncEngine";

export function installSync(): void {
  setMutationListener((entity, entityId, operation) => void enqueueMutation(entity, entityId, operation));
  registerSessionSync({ startSessionSync, stopSessionSync });
  installFileTransfer();
  setSessionTokenSource({ getAccess: () => tokenStorage.getAccess(), currentSession: () => tokenStorage.currentSession(), refreshAccessToken });
}
