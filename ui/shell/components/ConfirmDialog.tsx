import type { MouseEvent } from "react";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  busy?: boolean;
  onConfirm(): void;
  onCancel(event: MouseEvent): void;
}

/**
 * A modal question with two answers. It never closes itself: the page sets
 * `open` to false. A click on the backdrop answers like the cancel button,
 * even while busy.
 */
export function ConfirmDialog({
  open,
  title,
  message,
  confirmLabel = "Confirmer",
  cancelLabel = "Annuler",
  destructive = false,
  busy = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  if (!open) return null;
  return (
    <div className="cv-dialog-backdrop" role="presentation" onClick={onCancel}>
      <div
        className="cv-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="cv-dialog-title"
        onClick={(event) => event.stopPropagation()}
      >
        <h2 id="cv-dialog-title">{title}</h2>
        {message ? <p>{message}</p> : null}
        <div className="cv-dialog__actions">
          <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </button>
          <button
            type="button"
            className={`cv-btn ${destructive ? "cv-btn--danger" : "cv-btn--primary"}`}
            disabled={busy}
            onClick={() => onConfirm()}
          >
            {busy ? "…" : confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
