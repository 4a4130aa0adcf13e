import { useEffect, useState } from "react";

import { getAppVersion } from "./config";

// Root component. The router, providers and pages mount here as they land.
export function App() {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    setReady(true);
  }, []);
  return (
    <main data-ready={ready ? "true" : "false"}>
      <h1>Corvalinde</h1>
      <p>Version {getAppVersion()}</p>
    </main>
  );
}
