// The rules of a new meeting: its number, its dates, which observations of
// the previous meeting it takes over, and the texts of a failed creation.

import { addDaysToIsoDate } from "../../data/rules/dates";
import { GENERIC_ERROR_MESSAGE, errorMessage } from "../../shell/api/apiErrors";

/** The day of the next meeting: a week after the meeting, empty when the date is not a calendar day. */
export function defaultNextMeetingDate(meetingDate: string): string {
  return addDaysToIsoDate(meetingDate, 7) ?? "";
}

export const DEFAULT_NEXT_MEETING_TIME = "09:00";

/** One more than the highest number among the meetings (a missing number counts as 0); 1 for the first. */
export function nextMeetingNumber(meetings: ReadonlyArray<{ number: number | null | undefined }>): number {
  const highest = meetings.reduce((top, meeting) => {
    const number = Number(meeting.number ?? 0);
    return Number.isFinite(number) && number > top ? number : top;
  }, 0);
  return highest + 1;
}

export interface CarrySelection {
  enableCarryForward: boolean;
  manualSelection: boolean;
  selectedIds: ReadonlySet<string>;
}

/** The offered observations to copy, in the previous meeting's order: none, the ticked ones, or all. */
export function observationsToCarry<T extends { id: string }>(offered: readonly T[], selection: CarrySelection): T[] {
  if (!selection.enableCarryForward) return [];
  return selection.manualSelection ? offered.filter((o) => selection.selectedIds.has(o.id)) : [...offered];
}

function rawMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : "";
}

/** The form's error line for a failed creation. */
export function meetingCreateErrorMessage(error: unknown): string {
  // The generic text stands for an error without any message of its own.
  const user = errorMessage(error).trim();
  const shown = user === GENERIC_ERROR_MESSAGE ? "" : user;
  const both = `${shown} ${rawMessage(error)}`.toLowerCase();
  if (both.includes("database is locked")) return "Base locale occupée (synchronisation en cours). Réessayez dans quelques secondes.";
  if (both.includes("foreign key constraint failed") || both.includes("sqlite_constraint_foreignkey")) {
    return "Création impossible car le chantier ou des données liées ont changé (sync). Rafraîchissez la page puis relancez la synchronisation.";
  }
  if (both.includes("constraint failed")) return "Création impossible (contrainte base locale). Synchronisez puis réessayez.";
  return shown || "Création de réunion impossible.";
}

/** The carry-over summary's count of observations: "1 observation", "2 observations", "0 observation". */
export function observationCount(n: number): string {
  return `${n} observation${n > 1 ? "s" : ""}`;
}
