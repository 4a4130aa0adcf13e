import { CircleAlert, X } from "lucide-react";

import { useBroughtIntoView } from "../../shell/components/useBroughtIntoView";

export interface FailureFeedbackProps {
  message: string | null;
  onDismiss(): void;
}

/** The page's feedback line for an action that failed, scrolled into view when it changes; nothing while `message` is null. */
export function FailureFeedback({ message, onDismiss }: FailureFeedbackProps) {
  const box = useBroughtIntoView<HTMLDivElement>(message);
  if (!message) return null;
  return (
    <div ref={box} className="cv-feedback cv-feedback--error" role="alert">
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
