import { useId, type ReactNode } from "react";

import { CURRENT_MEETING_CONVOCATION_OPTIONS, type ConvocationStatus, type PresenceStatus } from "../../data/repositories/meetingRecords";
import { convocationTone, presenceChoicesFor, presenceTone, type AttendanceChoice, type ChipTone } from "./attendanceRules";
import { SelectableChip } from "./SelectableChip";

export interface ChipOption<T> {
  value: T;
  label: string;
  tone: ChipTone;
}

export interface ChipChoicesProps<T> {
  /** The visible label that names the group. */
  label: string;
  options: ReadonlyArray<ChipOption<T>>;
  /** The value of the pressed chip; null when none is. */
  selected: T | null;
  disabled: boolean;
  onPress(value: T): void;
}

/** A labelled row of chips, the one whose value is `selected` marked pressed. */
export function ChipChoices<T>({ label, options, selected, disabled, onPress }: ChipChoicesProps<T>) {
  const labelId = useId();
  return (
    <div className="cv-panel-section" role="group" aria-labelledby={labelId}>
      <span id={labelId} className="cv-panel__field-label">
        {label}
      </span>
      <div className="cv-attendance-chip-row">
        {options.map((option) => (
          <SelectableChip
            key={option.label}
            label={option.label}
            selected={option.value === selected}
            selectedTone={option.tone}
            disabled={disabled}
            onPress={() => onPress(option.value)}
          />
        ))}
      </div>
    </div>
  );
}

/** A titled block of an attendance card or of the detail dialog. */
export function AttendanceSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="cv-attendance-section">
      <h4 className="cv-attendance-section__title">{title}</h4>
      {children}
    </div>
  );
}

const CONVOCATION_CHIPS = CURRENT_MEETING_CONVOCATION_OPTIONS.map((option) => ({ ...option, tone: convocationTone(option.value) }));

export interface ThisMeetingChoicesProps {
  choice: AttendanceChoice;
  disabled: boolean;
  onConvocation(pressed: ConvocationStatus): void;
  onPresence(pressed: PresenceStatus): void;
}

/** "Cette réunion": the convocation to this meeting, then the presences that convocation allows. */
export function ThisMeetingChoices({ choice, disabled, onConvocation, onPresence }: ThisMeetingChoicesProps) {
  const presences = presenceChoicesFor(choice.currentConvocation).map((option) => ({ ...option, tone: presenceTone(option.value) }));
  return (
    <AttendanceSection title="Cette réunion">
      <ChipChoices label="Convocation à cette réunion" options={CONVOCATION_CHIPS} selected={choice.currentConvocation} disabled={disabled} onPress={onConvocation} />
      <ChipChoices label="Présence à cette réunion" options={presences} selected={choice.presence} disabled={disabled} onPress={onPresence} />
    </AttendanceSection>
  );
}
