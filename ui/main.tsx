import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { appRouter } from "./routes";
import { App } from "./shell/App";
import { installSync } from "./sync/installSync";
import { SyncProvider } from "./sync/SyncProvider";

installSync();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={appRouter} SessionProviders={SyncProvider} />
  </StrictMode>,
);
