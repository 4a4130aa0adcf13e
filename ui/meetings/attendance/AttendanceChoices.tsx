import { useId, type ReactNode } from "react";

import { CURRENT_MEETING_CONVOCATION_OPTIONS, type ConvocationStatus, type PresenceStatus } from "../../data/repositories/meetingRecords";
import { convocationTone, presenceChoicesFor, presenceTone, type AttendanceChoice } from "./attendanceRules";
import { SelectableChip } from "./SelectableChip";

/** A row of chips under a visible label that names the group. */
export function ChipGroup({ label, children }: { label: string; children: ReactNode }) {
  const labelId = useId();
  return (
    <div className="cv-panel-section" role="group" aria-labelledby={labelId}>
      <span id={labelId} className="cv-panel__field-label">
        {label}
      </span>
      <div className="cv-attendance-chip-row">{children}</div>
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

export interface ThisMeetingChoicesProps {
  choice: AttendanceChoice;
  disabled: boolean;
  onConvocation(pressed: ConvocationStatus): void;
  onPresence(pressed: PresenceStatus): void;
}

/** "Cette réunion": the convocation to this meeting, then the presences that convocation allows. */
export function ThisMeetingChoices({ choice, disabled, onConvocation, onPresence }: ThisMeetingChoicesProps) {
  return (
    <AttendanceSection title="Cette réunion">
      <ChipGroup label="Convocation à cette réunion">
        {CURRENT_MEETING_CONVOCATION_OPTIONS.map((option) => (
          <SelectableChip
            key={option.value}
            label={option.label}
            selected={choice.currentConvocation === option.value}
            selectedTone={convocationTone(option.value)}
            disabled={disabled}
            onPress={() => onConvocation(option.value)}
          />
        ))}
      </ChipGroup>
      <ChipGroup label="Présence à cette réunion">
        {presenceChoicesFor(choice.currentConvocation).map((option) => (
          <SelectableChip
            key={option.value}
            label={option.label}
            selected={choice.presence === option.value}
            selectedTone={presenceTone(option.value)}
            disabled={disabled}
            onPress={() => onPresence(option.value)}
          />
        ))}
      </ChipGroup>
    </AttendanceSection>
  );
}
