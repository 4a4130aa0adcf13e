import { useEffect, useId, useRef, type ReactNode } from "react";

export interface ModalDialogProps {
  title: string;
  /** A line under the title that also describes the dialog. */
  hint?: string;
  /** Extra classes of the panel (cv-dialog--wide, …). */
  className?: string;
  /** A click on the backdrop outside the panel. */
  onBackdrop(): void;
  children: ReactNode;
}

/**
 * A modal panel over a backdrop, named by its title. It takes the focus when
 * it opens and gives it back to what had it when it closes; clicks inside the
 * panel never reach the backdrop.
 */
export function ModalDialog({ title, hint, className, onBackdrop, children }: ModalDialogProps) {
  const titleId = useId();
  const hintId = useId();
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.focus();
    return () => {
      if (previous?.isConnected) previous.focus();
    };
  }, []);
  return (
    <div className="cv-dialog-backdrop" role="presentation" onClick={() => onBackdrop()}>
      <div
        ref={panel}
        className={className ? `cv-dialog ${className}` : "cv-dialog"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={hint ? hintId : undefined}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        <h2 id={titleId}>{title}</h2>
        {hint ? (
          <p id={hintId} className="cv-hint">
            {hint}
          </p>
        ) : null}
        {children}
      </div>
    </div>
  );
}
