import type { ObservationStatus } from "../../data/repositories/observationRules";
import { ModalDialog } from "../../shell/components/ModalDialog";
import { OBSERVATION_STATUS_OPTIONS, observationStatusColor, observationStatusTint } from "./observationVocabulary";

export interface ObservationStatusPickerProps {
  open: boolean;
  currentStatus: string;
  busy: boolean;
  onClose(): void;
  /** Also called with the current status: the caller then only closes the picker. */
  onSelect(status: ObservationStatus): void;
}

/** The statuses of an observation to pick from, the current one emphasised. */
export function ObservationStatusPicker({ open, currentStatus, busy, onClose, onSelect }: ObservationStatusPickerProps) {
  if (!open) return null;
  return (
    <ModalDialog
      title="Statut de l'observation"
      className="cv-obs-status-picker"
      onBackdrop={() => {
        if (!busy) onClose();
      }}
    >
      <div className="cv-obs-status-picker__list">
        {OBSERVATION_STATUS_OPTIONS.map(({ value, label }) => {
          const current = value === currentStatus;
          const color = observationStatusColor(value);
          return (
            <button
              key={value}
              type="button"
              className={current ? "cv-obs-status-picker__option cv-obs-status-picker__option--current" : "cv-obs-status-picker__option"}
              style={{ color, background: observationStatusTint(value, current), borderLeftColor: current ? color : "transparent" }}
              aria-current={current ? "true" : undefined}
              disabled={busy}
              onClick={() => onSelect(value)}
            >
              {current ? `${label} · actuel` : label}
            </button>
          );
        })}
      </div>
      <div className="cv-dialog__actions">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => onClose()}>
          Annuler
        </button>
      </div>
    </ModalDialog>
  );
}
