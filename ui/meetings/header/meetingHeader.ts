// The values of a meeting's header: its statuses, its number as typed, its
// title as pages show it. Pure functions.

import type { Meeting, MeetingStatus } from "../../data/repositories/meetingRecords";

export const MEETING_STATUS_OPTIONS: ReadonlyArray<{ value: MeetingStatus; label: string }> = [
  { value: "draft", label: "Brouillon" },
  { value: "validated", label: "Validé" },
  { value: "pdf_generated", label: "PDF généré" },
  { value: "sent", label: "Envoyé" },
  { value: "archived", label: "Archivé" },
];

/**
 * The meeting number read from the start of the text in base 10 (leading
 * blanks and a sign allowed, reading stops at the first other character);
 * null when no digit is read or the value is not above 0.
 */
export function parseMeetingNumber(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) || value <= 0 ? null : value;
}

/** The trimmed title, or "Réunion n°<number>" when it is blank. */
export function meetingDisplayTitle(meeting: Pick<Meeting, "title" | "number">): string {
  const title = (meeting.title ?? "").trim();
  return title || `Réunion n°${meeting.number}`;
}

/** The header fields as the form edits them (texts; empty for none). */
export interface MeetingHeaderValues {
  number: string;
  meetingDate: string;
  title: string;
  nextMeetingDate: string;
  nextMeetingTime: string;
  status: MeetingStatus;
}

export function headerValuesOf(meeting: Meeting): MeetingHeaderValues {
  return {
    number: String(meeting.number),
    meetingDate: meeting.meetingDate,
    title: meeting.title ?? "",
    nextMeetingDate: meeting.nextMeetingDate ?? "",
    nextMeetingTime: meeting.nextMeetingTime ?? "",
    status: meeting.status,
  };
}

/** True when both records show the same header values. */
export function sameHeader(a: Meeting, b: Meeting): boolean {
  const left = headerValuesOf(a);
  const right = headerValuesOf(b);
  return (Object.keys(left) as Array<keyof MeetingHeaderValues>).every((key) => left[key] === right[key]);
}

export type HeaderPatch = Pick<Meeting, "number" | "title" | "meetingDate" | "nextMeetingDate" | "nextMeetingTime" | "status">;

/** The fields to write, or the error line when the number or the date is refused. */
export function headerPatchOf(values: MeetingHeaderValues): { patch: HeaderPatch } | { error: string } {
  const number = parseMeetingNumber(values.number);
  if (number === null) return { error: "Numéro de CR invalide." };
  if (values.meetingDate.trim() === "") return { error: "La date de réunion est obligatoire." };
  return {
    patch: {
      number,
      title: values.title.trim() || null,
      meetingDate: values.meetingDate,
      nextMeetingDate: values.nextMeetingDate || null,
      nextMeetingTime: values.nextMeetingTime || null,
      status: values.status,
    },
  };
}
