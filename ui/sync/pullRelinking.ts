// Finding the local rows that pulled references stand for: by local id, by
// server id, and where ids do not match, lots by their label and companies
// by their name within the project.

import { findLotByLabel } from "../data/rules/lotLabels";
import { pulledText, pulledTrimmed } from "./cloudFields";
import type { CloudRecord } from "./cloudRecords";
import type { PullStore } from "./pullStore";
import { isBlank } from "./syncTables";

/**
 * The value itself when a row of `table` has it as id, else the id of the
 * oldest row whose server_id equals it, else null (soft-deleted rows count).
 */
export async function resolveLocalOrServerId(store: PullStore, table: string, value: string | null | undefined): Promise<string | null> {
  const text = (value ?? "").trim();
  if (text === "") return null;
  if (await store.row(table, text)) return text;
  const byServer = await store.rowsWith(table, "server_id", text);
  return byServer.length > 0 ? String(byServer[0].id) : null;
}

/** True when the id is not empty and a row of `table` has it (soft-deleted rows too). */
export async function rowExistsById(store: PullStore, table: string, id: string | null | undefined): Promise<boolean> {
  const text = id ?? "";
  return text !== "" && (await store.row(table, text)) !== null;
}

/**
 * The live company of the project whose trimmed name equals the trimmed
 * name (letter case counts; the global directory is not searched); the
 * oldest one when several match, after a warning.
 */
export async function findProjectCompanyByName(store: PullStore, projectId: string | null, name: unknown): Promise<string | null> {
  const wanted = pulledText(name)?.trim() ?? "";
  if (wanted === "" || !projectId) return null;
  const matches = (await store.rowsWith("companies", "project_id", projectId)).filter((c) => isBlank(c.deleted_at) && String(c.name ?? "").trim() === wanted);
  if (matches.length === 0) return null;
  if (matches.length > 1) store.log("warn", "Pull : entreprise ambiguë", { projectId, companyName: wanted, count: matches.length });
  return String(matches[0].id);
}

/** `findProjectCompanyByName` in the project of the meeting; null when the name is blank or the meeting is not found. */
export async function findMeetingCompanyByName(store: PullStore, meetingId: string | null, name: unknown): Promise<string | null> {
  if ((pulledText(name)?.trim() ?? "") === "" || !meetingId) return null;
  const meeting = await store.row("meetings", meetingId);
  return meeting ? findProjectCompanyByName(store, pulledTrimmed(meeting.project_id), name) : null;
}

export interface LotAndCompany {
  lotId: string | null;
  companyId: string | null;
}

/**
 * The project's first live lot (oldest first) that carries the label, and
 * the company: the project's company of that name, else the lot's own.
 * Without a label, neither; without a matching lot, only the company by name.
 */
export async function resolveObservationLotByLabel(store: PullStore, projectId: string | null, label: unknown, companyName: unknown): Promise<LotAndCompany> {
  const wanted = pulledText(label)?.trim() ?? "";
  if (wanted === "") return { lotId: null, companyId: null };
  const lots = projectId ? (await store.rowsWith("lots", "project_id", projectId)).filter((lot) => lot.deleted_at === null || lot.deleted_at === undefined) : [];
  const lot = findLotByLabel(
    lots.map((row) => ({ row, number: pulledText(row.number) ?? null, name: pulledText(row.name) ?? null })),
    wanted,
  );
  if (!lot) {
    store.log("warn", "Pull observation : lot introuvable", { projectId, lotLabel: wanted });
    return { lotId: null, companyId: await findProjectCompanyByName(store, projectId, companyName) };
  }
  const byName = await findProjectCompanyByName(store, projectId, companyName);
  return { lotId: String(lot.row.id), companyId: byName ?? pulledTrimmed(lot.row.company_id) };
}

/** The pulled attendee's meeting: `meetingLocalId` (or `meeting_local_id`), trimmed. */
export function attendeeMeetingId(record: CloudRecord): string | null {
  return pulledTrimmed(record.meetingLocalId ?? record.meeting_local_id);
}

/**
 * The live attendance row of the record's meeting for the company named by
 * the record (`companyName`, else `contactName`, else `name`), so that two
 * devices' rows for one company of one meeting become one; null when none.
 */
export async function findMatchingAttendeeId(store: PullStore, record: CloudRecord): Promise<string | null> {
  const meetingId = attendeeMeetingId(record);
  if (!meetingId) return null;
  const name = record.companyName !== undefined ? record.companyName : (record.contactName ?? record.name);
  const companyId = await findMeetingCompanyByName(store, meetingId, name);
  if (!companyId) return null;
  const attendee = (await store.rowsWith("meeting_attendees", "meeting_id", meetingId)).find((row) => row.deleted_at === null && row.company_id === companyId);
  return attendee ? String(attendee.id) : null;
}
