// Records of meetings and attendance rows, their value lists and mappers.

import type { Row } from "../db/dbAdapter";
import { numberOr, textOrNull } from "./rowValues";

export type MeetingStatus = "draft" | "validated" | "pdf_generated" | "sent" | "archived";
export type PresenceStatus = "present" | "absent" | "excused" | "unspecified";
export type ConvocationStatus = "summoned" | "not_summoned";

export interface Meeting {
  id: string;
  projectId: string;
  number: number;
  title: string | null;
  meetingDate: string;
  nextMeetingDate: string | null;
  nextMeetingTime: string | null;
  status: MeetingStatus;
  attendanceReviewedAt: string | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export interface MeetingInput {
  projectId: string;
  number: number;
  title?: string | null;
  meetingDate: string;
  nextMeetingDate?: string | null;
  nextMeetingTime?: string | null;
  status: MeetingStatus;
}

export interface MeetingAttendee {
  id: string;
  meetingId: string;
  companyId: string | null;
  name: string;
  role: string | null;
  email: string | null;
  phone: string | null;
  presenceStatus: PresenceStatus;
  currentMeetingConvocation: ConvocationStatus;
  nextMeetingConvocation: ConvocationStatus | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export const ATTENDANCE_STATUS_OPTIONS: ReadonlyArray<{ value: PresenceStatus; label: string }> = [
  { value: "present", label: "Présent" },
  { value: "absent", label: "Absent" },
  { value: "excused", label: "Excusé" },
];

export const NEXT_MEETING_CONVOCATION_OPTIONS: ReadonlyArray<{ value: ConvocationStatus; label: string }> = [
  { value: "summoned", label: "Convoqué à la prochaine réunion" },
  { value: "not_summoned", label: "Non convoqué à la prochaine réunion" },
];

export const CURRENT_MEETING_CONVOCATION_OPTIONS: ReadonlyArray<{ value: ConvocationStatus; label: string }> = [
  { value: "summoned", label: "Convoqué" },
  { value: "not_summoned", label: "N'était pas convoqué" },
];

/** The four stored presence values kept; anything else reads as present. */
export function normalizePresenceStatus(value: unknown): PresenceStatus {
  return value === "present" || value === "absent" || value === "excused" || value === "unspecified" ? value : "present";
}

/** summoned or not_summoned kept; anything else reads as summoned. */
export function normalizeCurrentConvocation(value: unknown): ConvocationStatus {
  return value === "not_summoned" ? "not_summoned" : "summoned";
}

/** summoned or not_summoned kept; anything else reads as null. */
export function normalizeNextConvocation(value: unknown): ConvocationStatus | null {
  return value === "summoned" || value === "not_summoned" ? value : null;
}

export function mapMeetingRow(row: Row): Meeting {
  return {
    id: String(row.id),
    projectId: String(row.project_id),
    number: numberOr(row.number, 0),
    title: textOrNull(row.title),
    meetingDate: String(row.meeting_date ?? ""),
    nextMeetingDate: textOrNull(row.next_meeting_date),
    nextMeetingTime: textOrNull(row.next_meeting_time),
    status: String(row.status) as MeetingStatus,
    attendanceReviewedAt: textOrNull(row.attendance_reviewed_at),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  };
}

export function mapAttendeeRow(row: Row): MeetingAttendee {
  return {
    id: String(row.id),
    meetingId: String(row.meeting_id),
    companyId: textOrNull(row.company_id),
    name: String(row.name ?? ""),
    role: textOrNull(row.role),
    email: textOrNull(row.email),
    phone: textOrNull(row.phone),
    presenceStatus: normalizePresenceStatus(row.attendance_status),
    currentMeetingConvocation: normalizeCurrentConvocation(row.current_meeting_convocation),
    nextMeetingConvocation: normalizeNextConvocation(row.next_meeting_convocation),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  };
}
