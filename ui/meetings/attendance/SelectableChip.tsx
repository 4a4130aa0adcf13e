import type { ReactNode } from "react";

import type { ChipTone } from "./attendanceRules";

export interface SelectableChipProps {
  label: string;
  selected: boolean;
  disabled?: boolean;
  /** Drawn before the label, hidden from screen readers. */
  icon?: ReactNode;
  /** The colour that fills the chip when selected. */
  selectedTone?: ChipTone;
  onPress(): void;
}

/** A toggle button in the shape of a pill, marked pressed when selected. */
export function SelectableChip({ label, selected, disabled = false, icon, selectedTone = "primary", onPress }: SelectableChipProps) {
  const classes = ["cv-selectable-chip", `cv-selectable-chip--${selectedTone}`];
  if (selected) classes.push("cv-selectable-chip--selected");
  return (
    <button type="button" className={classes.join(" ")} aria-pressed={selected} disabled={disabled} onClick={() => onPress()}>
      {icon ? (
        <span className="cv-selectable-chip__icon" aria-hidden="true">
          {icon}
        </span>
      ) : null}
      <span className="cv-selectable-chip__label">{label}</span>
    </button>
  );
}
