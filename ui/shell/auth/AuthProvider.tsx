// Who is signed in, offered to every component: the start-up restoring of a
// stored sign-in, sign-in, sign-out, and the binding of the signed-in user's
// local database, whose failure keeps the user signed in and shows as
// `localDbError`.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { errorMessage } from "../api/apiClient";
import { restoreAccessToken } from "../api/tokenRefresh";
import { bindAccount, fetchAccountDbAhead, retryAccountBinding, retryFailureMessage, unbindAccount } from "./accountBinding";
import { authService, type AuthUser, type Credentials } from "./authService";
import { startSessionSync, stopSessionSync } from "./sessionSync";
import { takeStoredSignInLookup } from "./storedSignInLookup";
import { tokenStorage } from "./tokenStorage";

export interface AuthContextValue {
  user: AuthUser | null;
  /** A sign-in is under way. */
  loading: boolean;
  /** The stored sign-in is being restored (true from the start until that has ended). */
  bootstrapping: boolean;
  /** Why the signed-in user's database could not be bound; null when bound or signed out. */
  localDbError: string | null;
  /** Said once after a sign-in that the credential store would not keep: it holds until the program ends. Null otherwise. */
  sessionNotice: string | null;
  dismissSessionNotice(): void;
  /** Resolves once signed in, also when the database cannot be bound; rejects with the failure of the sign-in or of GET /api/me. */
  signIn(credentials: Credentials): Promise<void>;
  /** Always completes: the tokens are dropped and the database unbound. */
  signOut(): Promise<void>;
  /** Reloads the user and binds the database; signs out on this computer when the user cannot be read. Never rejects. */
  refreshUser(): Promise<void>;
  /** Opens the signed-in user's database anew (closed first when bound); rejects with the failure when it fails again, localDbError then saying in French what failed. */
  retryLocalDbBind(): Promise<void>;
}

const nothing = async () => undefined;

export const SESSION_NOT_REMEMBERED_NOTICE =
  "Votre connexion ne sera pas mémorisée sur cet ordinateur : le trousseau de clés n'a pas pu l'enregistrer. Vous resterez connecté jusqu'à la fermeture du programme.";

export const AuthContext = createContext<AuthContextValue>({
  user: null,
  loading: false,
  bootstrapping: true,
  localDbError: null,
  sessionNotice: null,
  dismissSessionNotice: () => undefined,
  signIn: nothing,
  signOut: nothing,
  refreshUser: nothing,
  retryLocalDbBind: nothing,
});

/**
 * Records a step that failed without stopping its flow, with the failure's
 * own text where it has one (the credential store's, for instance, which the
 * user reads only in French); the text never holds a token or a password.
 */
function logSkippedFailure(step: string, error: unknown): void {
  const own = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  console.warn(`[Auth] ${step} : ${own.trim() || errorMessage(error)}`);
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
  const [sessionNotice, setSessionNotice] = useState<string | null>(null);
  const userRef = useRef<AuthUser | null>(null);
  const restoreStarted = useRef(false);

  const applyUser = useCallback((next: AuthUser | null) => {
    userRef.current = next;
    setUser(next);
  }, []);

  /**
   * Binds the user's database with `bind`; its failure becomes `localDbError`
   * (worded by `describe`) and is passed on.
   */
  const bindUser = useCallback(async (userId: AuthUser["id"], bind = bindAccount, describe = errorMessage) => {
    try {
      await bind(userId);
      setLocalDbError(null);
    } catch (error) {
      setLocalDbError(describe(error));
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
  // would, unless another user or a later start has come meanwhile: a retry
  // reopens the database under a start still running, whose failure then
  // says nothing of the database now bound.
  const latestSyncStart = useRef(0);
  const startSyncOf = useCallback((bound: AuthUser) => {
    const start = ++latestSyncStart.current;
    startSessionSync().catch((error: unknown) => {
      if (userRef.current === bound && latestSyncStart.current === start) setLocalDbError(errorMessage(error));
    });
  }, []);

  const refreshUser = useCallback(async () => {
    let me: AuthUser;
    try {
      me = await authService.me();
    } catch {
      // Signed out on this computer only: the stored tokens stay for the next start.
      await stopSessionSyncQuietly();
      await unbindAccount();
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
        setSessionNotice(tokenStorage.isKeptForThisRunOnly() ? SESSION_NOT_REMEMBERED_NOTICE : null);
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
    await unbindAccount();
    applyUser(null);
    setLocalDbError(null);
    setSessionNotice(null);
  }, [applyUser]);

  // The retry opens the database anew and says which step failed.
  const retryLocalDbBind = useCallback(async () => {
    const current = userRef.current;
    if (!current) return;
    await bindUser(current.id, retryAccountBinding, retryFailureMessage);
    startSyncOf(current);
  }, [bindUser, startSyncOf]);

  useEffect(() => {
    if (restoreStarted.current) return;
    restoreStarted.current = true;
    void (async () => {
      try {
        // Refused or unreachable, the stored token goes (the exchange deletes
        // it), and the password is needed again. A stored token leads to the
        // database's binding: its code is fetched meanwhile.
        const stored = await takeStoredSignInLookup();
        if (stored) fetchAccountDbAhead();
        if (stored && (await restoreAccessToken())) await refreshUser();
      } catch (error) {
        logSkippedFailure("restauration de la session impossible", error);
      } finally {
        setBootstrapping(false);
      }
    })();
  }, [refreshUser]);

  const dismissSessionNotice = useCallback(() => setSessionNotice(null), []);

  const value = useMemo<AuthContextValue>(
    () => ({ user, loading, bootstrapping, localDbError, sessionNotice, dismissSessionNotice, signIn, signOut, refreshUser, retryLocalDbBind }),
    [user, loading, bootstrapping, localDbError, sessionNotice, dismissSessionNotice, signIn, signOut, refreshUser, retryLocalDbBind],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

/** The value of the nearest `AuthProvider` (a signed-out, still restoring default outside any). */
export function useAuth(): AuthContextValue {
  return useContext(AuthContext);
}
