import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { appRouter } from "./routes";
import { App } from "./shell/App";
import { installSync } from "./sync/installSync";

installSync();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={appRouter} />
  </StrictMode>,
);
