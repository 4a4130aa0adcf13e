import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { appRouter } from "./routes";
import { App } from "./shell/App";
import { startStoredSignInLookup } from "./shell/auth/AuthProvider";
import { DeferredSyncProvider, installDeferredSync } from "./sync/deferredSync";

// The home page, where a sign-in lands, comes ahead with the synchronisation.
installDeferredSync({ fetchAhead: () => import("./pages/home/HomePage") });
// The credential store is asked while React draws the first screen.
startStoredSignInLookup();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={appRouter} SessionProviders={DeferredSyncProvider} />
  </StrictMode>,
);
