// How a company's presence follows its convocation, the quick choices of the
// attendance cards, their tones and the counts of the summary. Pure functions.

import {
  ATTENDANCE_STATUS_OPTIONS,
  type ConvocationStatus,
  type MeetingAttendee,
  type PresenceStatus,
} from "../../data/repositories/meetingRecords";

export interface PresenceOption {
  value: PresenceStatus;
  label: string;
}

export const PRESENCE_UNSPECIFIED_OPTION: PresenceOption = { value: "unspecified", label: "Non renseigné" };

/** The tones of a selectable chip. */
export type ChipTone = "primary" | "success" | "warning" | "danger" | "muted";

/** The presences offered: "Non renseigné" only to a company that was not summoned. */
export function presenceChoicesFor(convocation: ConvocationStatus): readonly PresenceOption[] {
  return convocation === "not_summoned" ? [PRESENCE_UNSPECIFIED_OPTION, ...ATTENDANCE_STATUS_OPTIONS] : ATTENDANCE_STATUS_OPTIONS;
}

/** The pressed presence; pressing the one a not-summoned company already has clears it. */
export function togglePresence(convocation: ConvocationStatus, current: PresenceStatus, pressed: PresenceStatus): PresenceStatus {
  return convocation === "not_summoned" && current === pressed ? "unspecified" : pressed;
}

/**
 * The presence after a change of convocation: a company no longer summoned
 * loses absent and excused; a summoned one cannot stay unspecified.
 */
export function presenceForConvocation(convocation: ConvocationStatus, presence: PresenceStatus): PresenceStatus {
  if (convocation === "not_summoned") return presence === "absent" || presence === "excused" ? "unspecified" : presence;
  return presence === "unspecified" ? "present" : presence;
}

export function presenceTone(presence: string): ChipTone {
  return presence === "present" ? "success" : presence === "absent" ? "danger" : presence === "excused" ? "warning" : "muted";
}

export function convocationTone(convocation: string): ChipTone {
  return convocation === "summoned" ? "success" : "muted";
}

/** The three values that one attendance save writes. */
export interface AttendanceChoice {
  presence: PresenceStatus;
  currentConvocation: ConvocationStatus;
  /** null: "Sans précision". */
  nextConvocation: ConvocationStatus | null;
}

export function choiceOf(row: Pick<MeetingAttendee, "presenceStatus" | "currentMeetingConvocation" | "nextMeetingConvocation">): AttendanceChoice {
  return { presence: row.presenceStatus, currentConvocation: row.currentMeetingConvocation, nextConvocation: row.nextMeetingConvocation };
}

/** A presence chip pressed. */
export function pressPresence(choice: AttendanceChoice, pressed: PresenceStatus): AttendanceChoice {
  return { ...choice, presence: togglePresence(choice.currentConvocation, choice.presence, pressed) };
}

/** A convocation chip of this meeting pressed (the selected one too: the same values again). */
export function pressCurrentConvocation(choice: AttendanceChoice, pressed: ConvocationStatus): AttendanceChoice {
  return { ...choice, currentConvocation: pressed, presence: presenceForConvocation(pressed, choice.presence) };
}

/** A quick chip of the next meeting pressed: the selected one goes back to "Sans précision". */
export function toggleNextConvocation(choice: AttendanceChoice, pressed: ConvocationStatus): AttendanceChoice {
  return { ...choice, nextConvocation: choice.nextConvocation === pressed ? null : pressed };
}

export interface AttendanceCounts {
  present: number;
  /** Absent, among the companies summoned to this meeting. */
  absent: number;
  /** Excused, among the companies summoned to this meeting. */
  excused: number;
  notSummoned: number;
  summoned: number;
}

/** The counts of the summary line. */
export function countAttendance(rows: Iterable<Pick<MeetingAttendee, "presenceStatus" | "currentMeetingConvocation">>): AttendanceCounts {
  const counts: AttendanceCounts = { present: 0, absent: 0, excused: 0, notSummoned: 0, summoned: 0 };
  for (const row of rows) {
    const summoned = row.currentMeetingConvocation !== "not_summoned";
    if (row.presenceStatus === "present") counts.present += 1;
    if (row.presenceStatus === "absent" && summoned) counts.absent += 1;
    if (row.presenceStatus === "excused" && summoned) counts.excused += 1;
    if (summoned) counts.summoned += 1;
    else counts.notSummoned += 1;
  }
  return counts;
}
