import { CircleCheck, CircleX, Info, X } from "lucide-react";
import type { ReactNode } from "react";

import { useBroughtIntoView } from "../shell/components/useBroughtIntoView";

export type FeedbackVariant = "success" | "error" | "info";

export interface FeedbackBannerProps {
  variant: FeedbackVariant;
  title: string;
  message?: string;
  actions?: ReactNode;
  onDismiss?(): void;
  /** Scrolls the banner into view whenever its title or message changes; by default an error does, so that it is seen where it appears. */
  scrollIntoView?: boolean;
}

const ICONS = { success: CircleCheck, error: CircleX, info: Info } as const;

/** The outcome of an action: success, error (announced at once) or information. */
export function FeedbackBanner({ variant, title, message, actions, onDismiss, scrollIntoView = variant === "error" }: FeedbackBannerProps) {
  const box = useBroughtIntoView<HTMLDivElement>(`${title}\n${message ?? ""}`, scrollIntoView);
  const Icon = ICONS[variant];
  const error = variant === "error";
  return (
    <div ref={box} className={`cv-feedback cv-feedback--${variant}`} role={error ? "alert" : "status"} aria-live={error ? "assertive" : "polite"}>
      <span className="cv-feedback__icon" aria-hidden="true">
        <Icon size={20} />
      </span>
      <div className="cv-feedback__body">
        <p className="cv-feedback__title">{title}</p>
        {message ? <p className="cv-feedback__message">{message}</p> : null}
        {actions ? <div className="cv-inline-actions">{actions}</div> : null}
      </div>
      {onDismiss ? (
        <button type="button" className="cv-feedback__dismiss" aria-label="Fermer le message" onClick={() => onDismiss()}>
          <X size={16} aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}
