import { ModalDialog } from "../shell/components/ModalDialog";

export interface AiReviewDialogProps {
  open: boolean;
  title: string;
  originalLabel?: string;
  proposalLabel?: string;
  originalText: string;
  proposedText: string;
  busy?: boolean;
  applyLabel?: string;
  onApply(): void;
  onCancel(): void;
}

/** The text before and the text proposed, side by side in reading order; both shown as plain text, never as markup. */
export function AiTextComparison({ originalText, proposedText, originalLabel = "Avant", proposalLabel = "Proposition" }: Pick<AiReviewDialogProps, "originalText" | "proposedText" | "originalLabel" | "proposalLabel">) {
  return (
    <div className="cv-ai-compare">
      <section aria-label={originalLabel}>
        <h3 className="cv-ai-compare__label">{originalLabel}</h3>
        <p className="cv-ai-compare__text">{originalText}</p>
      </section>
      <section aria-label={proposalLabel}>
        <h3 className="cv-ai-compare__label">{proposalLabel}</h3>
        <p className="cv-ai-compare__text cv-ai-compare__text--proposal">{proposedText}</p>
      </section>
    </div>
  );
}

/** One proposal of the cloud text service, applied only when the user accepts it. */
export function AiReviewDialog({ open, title, originalLabel, proposalLabel, originalText, proposedText, busy = false, applyLabel = "Appliquer", onApply, onCancel }: AiReviewDialogProps) {
  if (!open) return null;
  return (
    <ModalDialog title={title} className="cv-dialog--wide" onBackdrop={() => !busy && onCancel()}>
      <AiTextComparison originalText={originalText} proposedText={proposedText} originalLabel={originalLabel} proposalLabel={proposalLabel} />
      <div className="cv-dialog__actions">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => onCancel()}>
          Annuler
        </button>
        <button type="button" className="cv-btn cv-btn--primary" disabled={busy} onClick={() => onApply()}>
          {busy ? "…" : applyLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
