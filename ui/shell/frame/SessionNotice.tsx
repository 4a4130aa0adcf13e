import { Info, X } from "lucide-react";

import { useAuth } from "../auth/AuthProvider";

/** Says once, above the page, what the user should know about the current sign-in; closed for good by its button. */
export function SessionNotice() {
  const { sessionNotice, dismissSessionNotice } = useAuth();
  if (!sessionNotice) return null;
  return (
    <div className="cv-feedback cv-feedback--info" role="status">
      <span className="cv-feedback__icon" aria-hidden="true">
        <Info size={20} />
      </span>
      <div className="cv-feedback__body">
        <p className="cv-feedback__message">{sessionNotice}</p>
      </div>
      <button type="button" className="cv-feedback__dismiss" aria-label="Fermer le message" onClick={dismissSessionNotice}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
