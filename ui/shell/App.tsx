import { useEffect, useState } from "react";

import { AuthProvider } from "./auth/AuthProvider";
import { getAppVersion } from "./config";

// Root component. The authentication provider restores a stored sign-in at
// start-up; the router and pages mount inside it as they land.
export function App() {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    setReady(true);
  }, []);
  return (
    <AuthProvider>
      <main data-ready={ready ? "true" : "false"}>
        <h1>Corvalinde</h1>
        <p>Version {getAppVersion()}</p>
      </main>
    </AuthProvider>
  );
}
