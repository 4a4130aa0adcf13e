import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { appRouter } from "./routes";
import { App } from "./shell/App";
import { startStoredSignInLookup } from "./shell/auth/storedSignInLookup";
import { DeferredSyncProvider, installDeferredSync } from "./sync/deferredSync";

// The home page, where a sign-in lands, comes ahead with the synchronisation.
installDeferredSync({ fetchAhead: () => import("./pages/home/HomePage") });
// Started already by the page's first script (boot.ts); here for a page served without it.
startStoredSignInLookup();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={appRouter} SessionProviders={DeferredSyncProvider} />
  </StrictMode>,
);
