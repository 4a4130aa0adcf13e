import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { appRouter } from "./routes";
import { App } from "./shell/App";
import { DeferredSyncProvider, installDeferredSync } from "./sync/deferredSync";

installDeferredSync();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={appRouter} SessionProviders={DeferredSyncProvider} />
  </StrictMode>,
);
