// Rows written straight into the account database, with the times, server
// ids and deletions a synchronisation test needs to control.

import type { DbAdapter, Row } from "../../data/db/dbAdapter";
import { getDb } from "../../data/account/accountDb";

export const T0 = "2026-01-01T00:00:00.000Z";
export const T1 = "2026-02-01T00:00:00.000Z";
export const T2 = "2026-03-01T00:00:00.000Z";

const stamped = (row: Row): Row => ({ created_at: T0, updated_at: T0, ...row });

/** Inserts each row (values bound) into `table` of the bound account's database, or of `db`. */
export async function insertRows(table: string, rows: Row[], db?: DbAdapter): Promise<void> {
  const target = db ?? (await getDb());
  for (const row of rows) {
    const columns = Object.keys(row);
    await target.runAsync(`INSERT INTO ${table} (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")});`, columns.map((c) => row[c]));
  }
}

export const projectRow = (id: string, over: Row = {}): Row => stamped({ id, name: `Chantier ${id}`, status: "active", ...over });
export const companyRow = (id: string, projectId: string | null, name: string, over: Row = {}): Row => stamped({ id, project_id: projectId, name, is_active: 1, ...over });
export const lotRow = (id: string, projectId: string, over: Row = {}): Row => stamped({ id, project_id: projectId, name: `Lot ${id}`, display_order: 0, ...over });
export const meetingRow = (id: string, projectId: string, over: Row = {}): Row => stamped({ id, project_id: projectId, number: 1, meeting_date: "2026-01-05", status: "draft", ...over });
export const attendeeRow = (id: string, meetingId: string, over: Row = {}): Row =>
  stamped({ id, meeting_id: meetingId, name: `Participant ${id}`, attendance_status: "present", current_meeting_convocation: "summoned", ...over });
export const observationRow = (id: string, projectId: string, meetingId: string | null, over: Row = {}): Row => stamped({ id, project_id: projectId, meeting_id: meetingId, raw_text: `Observation ${id}`, ...over });
export const photoRow = (id: string, projectId: string, over: Row = {}): Row => stamped({ id, project_id: projectId, local_uri: "", file_name: `${id}.jpg`, ...over });
export const reportRow = (id: string, projectId: string, meetingId: string, over: Row = {}): Row =>
  stamped({ id, project_id: projectId, meeting_id: meetingId, number: 1, title: "CR 1", local_pdf_uri: "", file_name: "cr.pdf", generated_at: T0, ...over });

/** The rows of a table (every column), ordered by rowid. */
export async function tableRows(table: string, db?: DbAdapter): Promise<Row[]> {
  return (db ?? (await getDb())).getAllAsync(`SELECT * FROM ${table} ORDER BY rowid;`);
}
