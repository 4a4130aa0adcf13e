import { useState } from "react";

import type { Company } from "../../data/repositories/companiesRepository";
import type { ConvocationStatus, MeetingAttendee } from "../../data/repositories/meetingRecords";
import { FormError } from "../FormError";
import { ModalDialog } from "../../shell/components/ModalDialog";
import { AttendanceSection, ChipChoices, ThisMeetingChoices, type ChipOption } from "./AttendanceChoices";
import { choiceOf, pressCurrentConvocation, pressPresence, type AttendanceChoice } from "./attendanceRules";

export interface AttendanceEditDialogProps {
  open: boolean;
  company: Company | null;
  attendee: MeetingAttendee | null;
  saving: boolean;
  /** The failure of the last save, shown in the dialog. */
  error?: string | null;
  onClose(): void;
  onSave(companyId: string, attendeeId: string, choice: AttendanceChoice): void;
}

/** The next meeting's convocation; "Sans précision" stands for none. */
const NEXT_CHOICES: ReadonlyArray<ChipOption<ConvocationStatus | null>> = [
  { value: "summoned", label: "Convoqué", tone: "success" },
  { value: "not_summoned", label: "Non convoqué", tone: "muted" },
  { value: null, label: "Sans précision", tone: "muted" },
];

const UNSET: AttendanceChoice = { presence: "unspecified", currentConvocation: "summoned", nextConvocation: null };

/** The detail of one company's attendance: convocations, presence and contact, saved together. */
export function AttendanceEditDialog({ open, company, attendee, saving, error, onClose, onSave }: AttendanceEditDialogProps) {
  const [choice, setChoice] = useState<AttendanceChoice>(UNSET);
  // The values start from the row each time the dialog opens or is given another row.
  const source = open ? attendee : null;
  const [startedFrom, setStartedFrom] = useState<MeetingAttendee | null>(null);
  if (source !== startedFrom) {
    setStartedFrom(source);
    if (source) setChoice(choiceOf(source));
  }

  if (!open) return null;
  const locked = !attendee || saving;
  return (
    <ModalDialog
      title={company?.name || "Entreprise"}
      hint="Présence, convocation et coordonnées"
      className="cv-attendance-edit-dialog"
      onBackdrop={() => {
        if (!saving) onClose();
      }}
    >
      <div className="cv-attendance-edit-dialog__body">
        <ThisMeetingChoices
          choice={choice}
          disabled={locked}
          onConvocation={(pressed) => setChoice(pressCurrentConvocation(choice, pressed))}
          onPresence={(pressed) => setChoice(pressPresence(choice, pressed))}
        />
        <AttendanceSection title="Prochaine réunion">
          <ChipChoices
            label="Convocation à la prochaine réunion"
            options={NEXT_CHOICES}
            selected={choice.nextConvocation}
            disabled={locked}
            onPress={(next) => setChoice({ ...choice, nextConvocation: next })}
          />
        </AttendanceSection>
        <AttendanceSection title="Contact">
          <div className="cv-attendance-contact">{company?.contactName?.trim() || "Dirigeant non renseigné"}</div>
          <div className="cv-attendance-contact">{company?.email?.trim() || "Email non renseigné"}</div>
          <div className="cv-attendance-contact">{company?.phone?.trim() || "Téléphone non renseigné"}</div>
        </AttendanceSection>
      </div>
      <FormError message={error} />
      <div className="cv-dialog__actions">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={saving} onClick={() => onClose()}>
          Annuler
        </button>
        <button
          type="button"
          className="cv-btn cv-btn--primary"
          disabled={locked}
          onClick={() => {
            if (company && attendee) onSave(company.id, attendee.id, choice);
          }}
        >
          {saving ? "Enregistrement…" : "Enregistrer"}
        </button>
      </div>
    </ModalDialog>
  );
}
