import { CircleAlert, X } from "lucide-react";

export interface FailureFeedbackProps {
  message: string | null;
  onDismiss(): void;
}

/** The page's feedback line for an action that failed; nothing while `message` is null. */
export function FailureFeedback({ message, onDismiss }: FailureFeedbackProps) {
  if (!message) return null;
  return (
    <div className="cv-feedback cv-feedback--error" role="alert">
      <span className="cv-feedback__icon">
        <CircleAlert size={20} strokeWidth={2} aria-hidden="true" />
      </span>
      <div className="cv-feedback__body">
        <p className="cv-feedback__message">{message}</p>
      </div>
      <button type="button" className="cv-feedback__dismiss" aria-label="Fermer" onClick={onDismiss}>
        <X size={16} strokeWidth={2} aria-hidden="true" />
      </button>
    </div>
  );
}
