import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { appRouter } from "./routes";
import { App } from "./shell/App";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={appRouter} />
  </StrictMode>,
);
