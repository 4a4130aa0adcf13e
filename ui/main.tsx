import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { appRouter } from "./routes";
import { App } from "./shell/App";
import { startStoredSignInLookup } from "./shell/auth/AuthProvider";
import { DeferredSyncProvider, installDeferredSync } from "./sync/deferredSync";

installDeferredSync();
// The credential store is asked while React draws the first screen.
startStoredSignInLookup();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={appRouter} SessionProviders={DeferredSyncProvider} />
  </StrictMode>,
);
