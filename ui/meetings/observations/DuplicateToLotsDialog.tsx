import { useState } from "react";

import type { Lot } from "../../data/repositories/lotRecords";
import { formatLotLabel } from "../../data/rules/lotLabels";
import { ModalDialog } from "../../shell/components/ModalDialog";

export interface DuplicateToLotsDialogProps {
  open: boolean;
  /** The observation to copy; its own lot is not offered. */
  observation: { id: string; lotId: string | null } | null;
  /** The project's lots, in their order. */
  lots: readonly Lot[];
  busy: boolean;
  onCancel(): void;
  /** The ticked lot ids, in the order they were ticked. */
  onConfirm(lotIds: string[]): void;
}

/** Asks which other lots of the project receive a copy of an observation. */
export function DuplicateToLotsDialog({ open, observation, lots, busy, onCancel, onConfirm }: DuplicateToLotsDialogProps) {
  const [selection, setSelection] = useState<string[]>([]);
  // The selection is emptied each time the dialog opens or is given another observation.
  const shownId = open && observation ? observation.id : null;
  const [selectionFor, setSelectionFor] = useState(shownId);
  if (shownId !== selectionFor) {
    setSelectionFor(shownId);
    setSelection([]);
  }

  if (!open || !observation) return null;
  const offered = lots.filter((lot) => !observation.lotId || lot.id !== observation.lotId);
  const toggle = (lotId: string, ticked: boolean) => setSelection((current) => (ticked ? [...current.filter((id) => id !== lotId), lotId] : current.filter((id) => id !== lotId)));
  return (
    <ModalDialog title="Dupliquer vers quels lots ?" hint="Copie le texte, le statut et la priorité vers les lots sélectionnés (sans photos)." onBackdrop={onCancel}>
      {offered.length === 0 ? (
        <p className="cv-empty-inline">Aucun autre lot disponible sur ce chantier.</p>
      ) : (
        <div className="cv-panel-section">
          {offered.map((lot) => (
            <label key={lot.id} className="cv-checkbox">
              <input type="checkbox" checked={selection.includes(lot.id)} disabled={busy} onChange={(event) => toggle(lot.id, event.target.checked)} />
              {formatLotLabel({ number: lot.number, name: lot.name })}
            </label>
          ))}
        </div>
      )}
      <div className="cv-dialog__actions">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => onCancel()}>
          Annuler
        </button>
        <button type="button" className="cv-btn cv-btn--primary" disabled={busy || selection.length === 0} onClick={() => onConfirm(selection)}>
          {busy ? "Duplication…" : `Dupliquer (${selection.length})`}
        </button>
      </div>
    </ModalDialog>
  );
}
