import type { CSSProperties } from "react";

import { observationStatusBorder, observationStatusColor, observationStatusLabel, observationStatusTint } from "./observationVocabulary";

export interface ObservationStatusBadgeProps {
  status: string;
  busy?: boolean;
  disabled?: boolean;
  /** Makes the badge a button that opens the status picker. */
  onClick?(): void;
}

/** The status of an observation row, in its colours; a button when it can be changed. */
export function ObservationStatusBadge({ status, busy = false, disabled = false, onClick }: ObservationStatusBadgeProps) {
  const label = observationStatusLabel(status);
  const style: CSSProperties = {
    color: observationStatusColor(status),
    background: observationStatusTint(status),
    borderColor: observationStatusBorder(status),
  };
  const text = busy ? "Mise à jour…" : label;
  if (!onClick) {
    return (
      <span className="cv-status-badge" style={style}>
        {text}
      </span>
    );
  }
  return (
    <button
      type="button"
      className="cv-status-badge cv-status-badge--button"
      style={style}
      aria-label={`Modifier le statut : ${label}`}
      disabled={disabled}
      onClick={() => onClick()}
    >
      {text}
    </button>
  );
}
