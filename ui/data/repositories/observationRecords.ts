// The observation record and its row mapper.

import type { Row } from "../db/dbAdapter";
import type { ObservationPriority, ObservationStatus } from "./observationRules";
import { numberOr, readFlag, textOrNull } from "./rowValues";

export interface Observation {
  id: string;
  projectId: string;
  meetingId: string | null;
  lotId: string | null;
  companyId: string | null;
  subcategoryId: string | null;
  rawText: string;
  formattedText: string | null;
  status: ObservationStatus;
  priority: ObservationPriority;
  dueDate: string | null;
  carriedFromObservationId: string | null;
  markedDoneAtMeetingId: string | null;
  pdfStrikethrough: boolean;
  isIncludedInReport: boolean;
  displayOrder: number;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export function mapObservationRow(row: Row): Observation {
  return {
    id: String(row.id),
    projectId: String(row.project_id),
    meetingId: textOrNull(row.meeting_id),
    lotId: textOrNull(row.lot_id),
    companyId: textOrNull(row.company_id),
    subcategoryId: textOrNull(row.subcategory_id),
    rawText: String(row.raw_text ?? ""),
    formattedText: textOrNull(row.formatted_text),
    status: String(row.status) as ObservationStatus,
    priority: String(row.priority) as ObservationPriority,
    dueDate: textOrNull(row.due_date),
    carriedFromObservationId: textOrNull(row.carried_from_observation_id),
    markedDoneAtMeetingId: textOrNull(row.marked_done_at_meeting_id),
    pdfStrikethrough: readFlag(row.pdf_strikethrough),
    isIncludedInReport: readFlag(row.is_included_in_report),
    displayOrder: numberOr(row.display_order, 0),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  };
}

/** The business columns written by create and update, in order. */
export const OBSERVATION_COLUMNS = [
  "project_id",
  "meeting_id",
  "lot_id",
  "company_id",
  "subcategory_id",
  "raw_text",
  "formatted_text",
  "status",
  "priority",
  "due_date",
  "carried_from_observation_id",
  "marked_done_at_meeting_id",
  "pdf_strikethrough",
  "is_included_in_report",
  "display_order",
];

const opt = <T,>(value: T | null | undefined): T | null => (value === undefined ? null : value);

/** The values of `OBSERVATION_COLUMNS` for a record. */
export function observationValues(o: Omit<Observation, "id" | "createdAt" | "updatedAt" | "deletedAt">): unknown[] {
  return [
    o.projectId,
    opt(o.meetingId),
    opt(o.lotId),
    opt(o.companyId),
    opt(o.subcategoryId),
    o.rawText,
    opt(o.formattedText),
    o.status,
    o.priority,
    opt(o.dueDate),
    opt(o.carriedFromObservationId),
    opt(o.markedDoneAtMeetingId),
    o.pdfStrikethrough === true ? 1 : 0,
    o.isIncludedInReport === true ? 1 : 0,
    o.displayOrder,
  ];
}
