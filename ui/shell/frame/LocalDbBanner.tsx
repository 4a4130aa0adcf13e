import { useRef, useState } from "react";

import { useAuth } from "../auth/AuthProvider";

/** Says that the account's database could not be opened, and offers to open it again. */
export function LocalDbBanner({ message }: { message: string }) {
  const { retryLocalDbBind } = useAuth();
  const [retrying, setRetrying] = useState(false);
  // The state flag lags one render behind a second quick press; the ref does not.
  const running = useRef(false);

  const retry = async () => {
    if (running.current) return;
    running.current = true;
    setRetrying(true);
    try {
      await retryLocalDbBind();
    } catch {
      // The provider has already put the new failure in place of the old one.
    } finally {
      running.current = false;
      setRetrying(false);
    }
  };

  return (
    <div className="cv-db-banner" role="alert">
      <p>
        <strong>Base locale indisponible.</strong> {message}
      </p>
      <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={retrying} onClick={() => void retry()}>
        {retrying ? "Réouverture…" : "Réessayer la base locale"}
      </button>
    </div>
  );
}
