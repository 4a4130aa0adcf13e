import { useId } from "react";

export interface AttendanceReviewDialogProps {
  open: boolean;
  onCancel(): void;
  onOpenAttendance(): void;
  onProceed(): void;
}

/** Asks, before a PDF, whether the never-reviewed attendance should be checked first. */
export function AttendanceReviewDialog({ open, onCancel, onOpenAttendance, onProceed }: AttendanceReviewDialogProps) {
  const titleId = useId();
  const textId = useId();
  if (!open) return null;
  return (
    <div className="cv-dialog-backdrop" role="presentation" onClick={() => onCancel()}>
      <div className="cv-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} aria-describedby={textId} onClick={(event) => event.stopPropagation()}>
        <h2 id={titleId}>Présences non vérifiées</h2>
        <p id={textId}>Les présents et absents n'ont pas été vérifiés pour ce compte rendu. Souhaitez-vous les contrôler avant de générer le PDF ?</p>
        <div className="cv-dialog__stack">
          <button type="button" className="cv-btn cv-btn--primary cv-btn--block" autoFocus onClick={() => onOpenAttendance()}>
            Vérifier présences
          </button>
          <button type="button" className="cv-btn cv-btn--secondary cv-btn--block" onClick={() => onProceed()}>
            Générer quand même
          </button>
          <button type="button" className="cv-btn cv-btn--secondary cv-btn--block" onClick={() => onCancel()}>
            Annuler
          </button>
        </div>
      </div>
    </div>
  );
}
