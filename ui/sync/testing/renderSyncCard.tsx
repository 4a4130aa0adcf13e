// The status card inside a real sync provider, for a given sign-in state.

import { render } from "@testing-library/react";

import { AuthContext, type AuthContextValue } from "../../shell/auth/AuthProvider";
import { SyncPanel } from "../SyncPanel";
import { SyncProvider } from "../SyncProvider";

export function renderSyncCard(auth: AuthContextValue): ReturnType<typeof render> {
  return render(
    <AuthContext.Provider value={auth}>
      <SyncProvider>
        <SyncPanel />
      </SyncProvider>
    </AuthContext.Provider>,
  );
}
