// The synchronisation joins the program after the first screen rather than
// when the program loads: the sign-in form is drawn by the entry module
// alone, and the synchronisation's code (engine, exchange, merge, file
// transfer) is fetched once the form is on the screen, at the sign-in, or
// at the restoring of a stored one.
// Until it is there, starting the session's synchronisation waits for it and
// the signed-in pages wait too, so that no change of the user can be made
// before the mutation listener is installed.

import { useEffect, useState, type ComponentType, type ReactNode } from "react";

import { useAuth } from "../shell/auth/AuthProvider";
import { registerSessionSync } from "../shell/auth/sessionSync";
import { whenSignInFormShown } from "../shell/login/signInFormShown";
import { LoadingState } from "../shell/components/LoadingState";

type Provider = ComponentType<{ children?: ReactNode }>;

interface LoadedSync {
  SyncProvider: Provider;
  startSessionSync(): Promise<void>;
  stopSessionSync(): Promise<void>;
}

let loading: Promise<LoadedSync> | null = null;
let loaded: LoadedSync | null = null;

/**
 * Fetches the synchronisation's code once and connects it to the rest of
 * the program (installSync); a failed fetch is tried again at the next call.
 */
export function loadSessionSync(): Promise<LoadedSync> {
  loading ??= Promise.all([import("./installSync"), import("./SyncProvider"), import("./syncEngine")]).then(
    ([{ installSync }, { SyncProvider }, { startSessionSync, stopSessionSync }]) => {
      installSync();
      loaded = { SyncProvider, startSessionSync, stopSessionSync };
      return loaded;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

// Each stop asked before the code is there makes a start that waits for it void.
let requests = 0;
// What else a signed-in session needs first (the home page's module), fetched ahead with the code.
let alsoAhead: () => Promise<unknown> = async () => undefined;

/**
 * Fetches the code ahead, once the sign-in form is on the screen (two frames
 * after it rendered), so that neither the form nor a sign-in waits for it.
 */
function fetchAheadAfterPaint(): () => void {
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => {
      void loadSessionSync().catch(() => undefined);
      void alsoAhead().catch(() => undefined);
    });
  });
  return () => cancelAnimationFrame(frame);
}

/**
 * Registers the session's start and stop for the time before the code is
 * loaded; installSync replaces them with the engine's own. A start fetches
 * the code and then starts; a stop has nothing to stop unless the code is
 * on its way, and then stops once it is there.
 */
export function installDeferredSync({ fetchAhead }: { fetchAhead?: () => Promise<unknown> } = {}): void {
  if (fetchAhead) alsoAhead = fetchAhead;
  registerSessionSync({
    async startSessionSync() {
      const request = ++requests;
      const sync = await loadSessionSync();
      if (request === requests) await sync.startSessionSync();
    },
    async stopSessionSync() {
      ++requests;
      if (loading) await (await loading).stopSessionSync();
    },
  });
}

/**
 * The session's providers: none while nobody is signed in and the code was
 * never needed; the synchronisation's provider once a user is signed in,
 * kept from then on (a sign-out leaves it in place, it stops the runs
 * itself). The code is fetched once the sign-in form is drawn, or as soon as
 * a sign-in is under way; a user shown before it arrives sees the loading
 * state meanwhile.
 */
export function DeferredSyncProvider({ children }: { children?: ReactNode }) {
  const { user, loading: signingIn, bootstrapping } = useAuth();
  const [sync, setSync] = useState<LoadedSync | null>(() => loaded);
  const [engaged, setEngaged] = useState(false);
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const wanted = user !== null || signingIn;

  useEffect(() => {
    if (!wanted || sync) return;
    let live = true;
    loadSessionSync().then(
      (next) => live && setSync(next),
      (error: unknown) => live && setFailure({ error }),
    );
    return () => {
      live = false;
    };
  }, [wanted, sync]);

  // Signed out, the router may still be on its way to the sign-in page: the
  // fetch waits for the form itself, so as not to delay drawing it.
  const signedOut = !bootstrapping && user === null && !signingIn;
  useEffect(() => {
    if (!signedOut || loaded) return undefined;
    let cancelFetch: () => void = () => undefined;
    const cancelWait = whenSignInFormShown(() => {
      cancelFetch = fetchAheadAfterPaint();
    });
    return () => {
      cancelWait();
      cancelFetch();
    };
  }, [signedOut]);

  // Without its code the signed-in pages cannot work: the last-resort screen says so.
  if (failure && user !== null) throw failure.error;
  // The provider comes in only while a user is shown: the sign-in page
  // under way keeps its state (a wrong password, the typed email).
  const shown = engaged || (sync !== null && user !== null);
  if (shown && !engaged) setEngaged(true);
  if (shown && sync) return <sync.SyncProvider>{children}</sync.SyncProvider>;
  if (user !== null) return <LoadingState />;
  return children;
}
