import { ModalDialog } from "../shell/components/ModalDialog";
import { AiTextComparison } from "./AiReviewDialog";

/** One entry of a batch rewrite: the observation, where it stands, and its two texts. */
export interface AiBatchProposal {
  observationId: string;
  lotTitle: string;
  companyTitle: string;
  originalText: string;
  proposedText: string;
}

export interface AiBatchReviewDialogProps {
  open: boolean;
  proposals: readonly AiBatchProposal[];
  busy: boolean;
  onRemove(observationId: string): void;
  onApply(): void;
  onCancel(): void;
}

/** Every proposal of a batch, each removable; the remaining ones are written only on "Appliquer". */
export function AiBatchReviewDialog({ open, proposals, busy, onRemove, onApply, onCancel }: AiBatchReviewDialogProps) {
  if (!open) return null;
  return (
    <ModalDialog title="Propositions IA" hint="Vérifiez chaque proposition avant application." className="cv-dialog--wide cv-ai-batch" onBackdrop={() => !busy && onCancel()}>
      <div className="cv-ai-batch__list">
        {proposals.map((proposal) => (
          <article key={proposal.observationId} className="cv-card cv-ai-batch__card" aria-label={`${proposal.lotTitle} · ${proposal.companyTitle}`}>
            <h3>
              {proposal.lotTitle} · {proposal.companyTitle}
            </h3>
            <AiTextComparison originalText={proposal.originalText} proposedText={proposal.proposedText} />
            <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={busy} onClick={() => onRemove(proposal.observationId)}>
              Retirer cette proposition
            </button>
          </article>
        ))}
      </div>
      <div className="cv-dialog__actions">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => onCancel()}>
          Annuler
        </button>
        <button type="button" className="cv-btn cv-btn--primary" disabled={busy || proposals.length === 0} onClick={() => onApply()}>
          {busy ? "…" : `Appliquer ${proposals.length} proposition(s)`}
        </button>
      </div>
    </ModalDialog>
  );
}
