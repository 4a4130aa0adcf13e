// The counts, notes and messages of the meeting page. Pure functions.

import type { MeetingAttendee } from "../../data/repositories/meetingRecords";
import { isDatabaseBusyError } from "../../data/repositories/meetingErrors";
import { isCriticalObservation } from "../../data/repositories/observationRules";

export const MEETING_BUSY_DELETE_MESSAGE = "Suppression impossible pour le moment (base locale occupée par une sync). Réessayez dans quelques secondes.";

/** What the alert says when the deletion of a meeting failed. */
export function meetingDeleteErrorMessage(error: unknown): string {
  if (error instanceof Error && error.message.trim() !== "") return isDatabaseBusyError(error) ? MEETING_BUSY_DELETE_MESSAGE : error.message;
  if (typeof error === "string" && error.trim() !== "") return error.trim();
  const message = error && typeof error === "object" ? (error as { message?: unknown }).message : undefined;
  if (typeof message === "string" && message.trim() !== "") return message.trim();
  return "Suppression de la réunion impossible.";
}

/** Observations still open in effect with a high priority. */
export function countCritical(observations: ReadonlyArray<{ status: string; priority: string }>): number {
  return observations.filter(isCriticalObservation).length;
}

/** Attendance rows whose presence is not given yet. */
export function countUnspecified(attendees: ReadonlyArray<Pick<MeetingAttendee, "presenceStatus">>): number {
  return attendees.filter((row) => row.presenceStatus === "unspecified").length;
}

/** The note of the attendance chip of the section switcher. */
export function attendanceChipNote(unspecified: number, rows: number): string {
  return unspecified > 0 ? `${unspecified} à compléter` : `${rows} lignes`;
}

/** The hint of the attendance section's toggle. */
export function attendanceSectionHint(unspecified: number, rows: number): string {
  return unspecified > 0 ? `${unspecified} présence(s) non renseignée(s)` : `${rows} entreprise(s) synchronisée(s)`;
}

/** The label of the attendance validation button. */
export function validateAttendanceLabel(reviewedAt: string | null, validating: boolean): string {
  return reviewedAt ? "Présences validées" : validating ? "Validation…" : "Valider les présences";
}

/** The note of the report chip and the hint of the report section, by the meeting's status; a sent report was produced too. */
export function reportChipNote(status: string): string {
  return status === "pdf_generated" || status === "sent" ? "PDF prêt" : "À produire";
}

export function reportSectionHint(status: string): string {
  return status === "pdf_generated" ? "Document généré" : "Génération et export";
}
