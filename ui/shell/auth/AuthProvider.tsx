// Who is signed in, offered to every component: the start-up restoring of a
// stored sign-in, sign-in, sign-out, and the binding of the signed-in user's
// local database, whose failure keeps the user signed in and shows as
// `localDbError`.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { unbindAccountDb } from "../../data/account/accountDb";
import { errorMessage } from "../api/apiClient";
import { restoreAccessToken } from "../api/tokenRefresh";
import { bindAccount } from "./accountBinding";
import { authService, type AuthUser, type Credentials } from "./authService";
import { startSessionSync, stopSessionSync } from "./sessionSync";
import { tokenStorage } from "./tokenStorage";

export interface AuthContextValue {
  user: AuthUser | null;
  /** A sign-in is under way. */
  loading: boolean;
  /** The stored sign-in is being restored (true from the start until that has ended). */
  bootstrapping: boolean;
  /** Why the signed-in user's database could not be bound; null when bound or signed out. */
  localDbError: string | null;
  /** Resolves once signed in, also when the database cannot be bound; rejects with the failure of the sign-in or of GET /api/me. */
  signIn(credentials: Credentials): Promise<void>;
  /** Always completes: the tokens are dropped and the database unbound. */
  signOut(): Promise<void>;
  /** Reloads the user and binds the database; signs out on this computer when the user cannot be read. Never rejects. */
  refreshUser(): Promise<void>;
  /** Binds the signed-in user's database again; rejects with the failure when it fails again. */
  retryLocalDbBind(): Promise<void>;
}

const nothing = async () => undefined;

export const AuthContext = createContext<AuthContextValue>({
  user: null,
  loading: false,
  bootstrapping: true,
  localDbError: null,
  signIn: nothing,
  signOut: nothing,
  refreshUser: nothing,
  retryLocalDbBind: nothing,
});

/** Records a step that failed without stopping its flow; the text never holds a token or a password. */
function logSkippedFailure(step: string, error: unknown): void {
  console.warn(`[Auth] ${step} : ${errorMessage(error)}`);
}

async function stopSessionSyncQuietly(): Promise<void> {
  try {
    await stopSessionSync();
  } catch (error) {
    logSkippedFailure("arrêt de la synchronisation impossible", error);
  }
}

export function AuthProvider({ children }: { children?: ReactNode }) {
  const [user, setUser] = useState<AuthUser | null>(null);
  const [loading, setLoading] = useState(false);
  const [bootstrapping, setBootstrapping] = useState(true);
  const [localDbError, setLocalDbError] = useState<string | null>(null);
  const userRef = useRef<AuthUser | null>(null);
  const restoreStarted = useRef(false);

  const applyUser = useCallback((next: AuthUser | null) => {
    userRef.current = next;
    setUser(next);
  }, []);

  /** Binds the user's database; its failure becomes `localDbError` and is passed on. */
  const bindUser = useCallback(async (userId: AuthUser["id"]) => {
    try {
      await bindAccount(userId);
      setLocalDbError(null);
    } catch (error) {
      setLocalDbError(errorMessage(error));
      throw error;
    }
  }, []);

  // Sign-in and start-up keep the user signed in without a database: the
  // failure shows as localDbError only. The user is made known only once the
  // binding has ended, so no page reads the database before it is bound.
  // Resolves with whether the database is bound.
  const bindUserKeepingSignIn = useCallback(
    (userId: AuthUser["id"]) =>
      bindUser(userId).then(
        () => true,
        () => false,
      ),
    [bindUser],
  );

  // The synchronisation starts once the bound user is shown: the home page
  // and its greeting do not wait for its clean-up of the queue. Its failure
  // (the database cannot be read) shows as localDbError, as a binding's
  // would, unless another user has come meanwhile.
  const startSyncOf = useCallback((bound: AuthUser) => {
    startSessionSync().catch((error: unknown) => {
      if (userRef.current === bound) setLocalDbError(errorMessage(error));
    });
  }, []);

  const refreshUser = useCallback(async () => {
    let me: AuthUser;
    try {
      me = await authService.me();
    } catch {
      // Signed out on this computer only: the stored tokens stay for the next start.
      await stopSessionSyncQuietly();
      await unbindAccountDb();
      applyUser(null);
      setLocalDbError(null);
      return;
    }
    const bound = await bindUserKeepingSignIn(me.id);
    applyUser(me);
    if (bound) startSyncOf(me);
  }, [applyUser, bindUserKeepingSignIn, startSyncOf]);

  const signIn = useCallback(
    async (credentials: Credentials) => {
      setLoading(true);
      setLocalDbError(null);
      try {
        await authService.login(credentials);
        const me = await authService.me();
        const bound = await bindUserKeepingSignIn(me.id);
        applyUser(me);
        if (bound) startSyncOf(me);
      } finally {
        setLoading(false);
      }
    },
    [applyUser, bindUserKeepingSignIn, startSyncOf],
  );

  const signOut = useCallback(async () => {
    await stopSessionSyncQuietly();
    try {
      await authService.logout();
    } catch (error) {
      logSkippedFailure("suppression du jeton enregistré impossible", error);
    }
    await unbindAccountDb();
    applyUser(null);
    setLocalDbError(null);
  }, [applyUser]);

  const retryLocalDbBind = useCallback(async () => {
    const current = userRef.current;
    if (!current) return;
    await bindUser(current.id);
    startSyncOf(current);
  }, [bindUser, startSyncOf]);

  useEffect(() => {
    if (restoreStarted.current) return;
    restoreStarted.current = true;
    void (async () => {
      try {
        // Refused or unreachable, the stored token goes (the exchange deletes
        // it), and the password is needed again.
        if ((await tokenStorage.getRefresh()) && (await restoreAccessToken())) await refreshUser();
      } catch (error) {
        logSkippedFailure("restauration de la session impossible", error);
      } finally {
        setBootstrapping(false);
      }
    })();
  }, [refreshUser]);

  const value = useMemo<AuthContextValue>(
    () => ({ user, loading, bootstrapping, localDbError, signIn, signOut, refreshUser, retryLocalDbBind }),
    [user, loading, bootstrapping, localDbError, signIn, signOut, refreshUser, retryLocalDbBind],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

/** The value of the nearest `AuthProvider` (a signed-out, still restoring default outside any). */
export function useAuth(): AuthContextValue {
  return useContext(AuthContext);
}
