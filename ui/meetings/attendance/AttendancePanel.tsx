import { useState } from "react";

import type { Company } from "../../data/repositories/companiesRepository";
import type { ConvocationStatus, MeetingAttendee, PresenceStatus } from "../../data/repositories/meetingRecords";
import { FormError } from "../FormError";
import { AttendanceCard } from "./AttendanceCard";
import { AttendanceEditDialog } from "./AttendanceEditDialog";
import { countAttendance, type AttendanceChoice } from "./attendanceRules";

/**
 * Writes one company's three values; resolves with the text that tells why
 * they were not saved, or null (saved, or ignored while another save runs).
 */
export type SaveAttendance = (
  companyId: string,
  attendeeId: string,
  presence: PresenceStatus,
  currentConvocation: ConvocationStatus,
  nextConvocation: ConvocationStatus | null,
) => Promise<string | null>;

export interface AttendancePanelProps {
  /** The participants in attendance order. */
  companies: readonly Company[];
  attendeesByCompanyId: ReadonlyMap<string, MeetingAttendee>;
  /** The company being saved, or null. */
  busyCompanyId: string | null;
  onSaveAttendance: SaveAttendance;
}

/** The attendance of every participant: a summary of the counts, one card per company, and the detail dialog. */
export function AttendancePanel({ companies, attendeesByCompanyId, busyCompanyId, onSaveAttendance }: AttendancePanelProps) {
  const [dialogCompanyId, setDialogCompanyId] = useState<string | null>(null);
  // A failed quick save is told above the cards, a failed dialog save in the dialog.
  const [quickError, setQuickError] = useState<string | null>(null);
  const [dialogError, setDialogError] = useState<string | null>(null);

  if (companies.length === 0) {
    return <p className="cv-empty-inline">Aucune entreprise sur ce chantier. Ajoutez des entreprises pour enregistrer les présences.</p>;
  }

  const save = (companyId: string, attendeeId: string, choice: AttendanceChoice) =>
    onSaveAttendance(companyId, attendeeId, choice.presence, choice.currentConvocation, choice.nextConvocation);
  const quickSave = async (companyId: string, attendeeId: string, choice: AttendanceChoice) => {
    if (busyCompanyId !== null) return;
    setQuickError(null);
    setQuickError(await save(companyId, attendeeId, choice));
  };
  const dialogSave = async (companyId: string, attendeeId: string, choice: AttendanceChoice) => {
    // While another company is saved the page ignores the save: the dialog must not close as if it were done.
    if (busyCompanyId !== null) return;
    setDialogError(null);
    const error = await save(companyId, attendeeId, choice);
    if (error === null) setDialogCompanyId(null);
    else setDialogError(error);
  };
  const openDialog = (companyId: string) => {
    setDialogError(null);
    setDialogCompanyId(companyId);
  };

  const counts = countAttendance(attendeesByCompanyId.values());
  const dialogCompany = companies.find((company) => company.id === dialogCompanyId) ?? null;
  return (
    <div className="cv-attendance-list">
      <div className="cv-attendance-summary" role="group" aria-label="Synthèse des présences">
        <span className="cv-attendance-summary__pill cv-attendance-summary__pill--present">{counts.present} présents</span>
        <span className="cv-attendance-summary__pill cv-attendance-summary__pill--absent">{counts.absent} absents</span>
        <span className="cv-attendance-summary__pill cv-attendance-summary__pill--excused">{counts.excused} excusés</span>
        <span className="cv-attendance-summary__pill">{counts.notSummoned} non convoqués</span>
        <span className="cv-attendance-summary__pill">{counts.summoned} convoqués</span>
      </div>
      <FormError message={quickError} />
      {companies.map((company) => {
        const attendee = attendeesByCompanyId.get(company.id);
        return (
          <AttendanceCard
            key={company.id}
            company={company}
            attendee={attendee}
            busy={busyCompanyId === company.id}
            locked={busyCompanyId !== null}
            onDetail={() => openDialog(company.id)}
            onChoice={(choice) => {
              if (attendee) void quickSave(company.id, attendee.id, choice);
            }}
          />
        );
      })}
      <AttendanceEditDialog
        open={dialogCompany !== null}
        company={dialogCompany}
        attendee={dialogCompany ? (attendeesByCompanyId.get(dialogCompany.id) ?? null) : null}
        saving={dialogCompany !== null && busyCompanyId === dialogCompany.id}
        error={dialogError}
        onClose={() => setDialogCompanyId(null)}
        onSave={(companyId, attendeeId, choice) => void dialogSave(companyId, attendeeId, choice)}
      />
    </div>
  );
}
