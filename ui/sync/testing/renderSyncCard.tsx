// The status card inside a real sync provider, for a given sign-in state.

import { render } from "@testing-library/react";
import { vi } from "vitest";

import { AuthContext, type AuthContextValue } from "../../shell/auth/AuthProvider";
import type { AuthUser } from "../../shell/auth/authService";
import { SyncPanel } from "../SyncPanel";
import { SyncProvider } from "../SyncProvider";

/** A settled sign-in state for `user` (none when null), its actions mocked. */
export function authState(user: AuthUser | null): AuthContextValue {
  return { user, loading: false, bootstrapping: false, localDbError: null, sessionNotice: null, dismissSessionNotice: vi.fn(), signIn: vi.fn(), signOut: vi.fn(), refreshUser: vi.fn(), retryLocalDbBind: vi.fn() };
}

export function renderSyncCard(auth: AuthContextValue): ReturnType<typeof render> {
  return render(
    <AuthContext.Provider value={auth}>
      <SyncProvider>
        <SyncPanel />
      </SyncProvider>
    </AuthContext.Provider>,
  );
}
