// Mends dangling references between local rows after rows arrived in any
// order (foreign keys are off during a pull): 17 set-based statements, each
// on its own. A row counts as existing also when it is soft-deleted.

import type { DbAdapter } from "../data/db/dbAdapter";
import { getDb } from "../data/account/accountDb";
import { syncLog } from "./syncLog";

const NON_BLANK = (column: string) => `(${column} IS NOT NULL AND TRIM(${column}) <> '')`;
const BLANK = (column: string) => `(${column} IS NULL OR TRIM(${column}) = '')`;

/**
 * Sets a reference to NULL when no row of `target` has that id. Blank values
 * stay, unless `emptyToo`: then every value that is not NULL is checked, and
 * an empty one cleared as well.
 */
function clearDangling(table: string, column: string, target: string, emptyToo = false): string {
  const checked = emptyToo ? `${column} IS NOT NULL AND (${column} = '' OR ${column} NOT IN (SELECT id FROM ${target}))` : `${NON_BLANK(column)} AND ${column} NOT IN (SELECT id FROM ${target})`;
  return `UPDATE ${table} SET ${column} = NULL WHERE ${checked};`;
}

/** Gives a blank project_id the project of the row's meeting, when that meeting exists and has one. */
function projectFromMeeting(table: string): string {
  const meetingProject = `(SELECT m.project_id FROM meetings m WHERE m.id = ${table}.meeting_id)`;
  return `UPDATE ${table} SET project_id = ${meetingProject} WHERE ${BLANK("project_id")} AND meeting_id IN (SELECT id FROM meetings WHERE ${NON_BLANK("project_id")});`;
}

/** The 17 statements, in the order they run. */
export const LOCAL_REFERENCE_REPAIR_STATEMENTS: readonly string[] = [
  clearDangling("companies", "project_id", "projects"),
  clearDangling("lots", "company_id", "companies"),
  clearDangling("meeting_attendees", "company_id", "companies"),
  clearDangling("photos", "meeting_id", "meetings"),
  clearDangling("photos", "observation_id", "observations"),
  clearDangling("observations", "carried_from_observation_id", "observations"),
  clearDangling("observations", "marked_done_at_meeting_id", "meetings"),
  projectFromMeeting("observations"),
  projectFromMeeting("reports"),
  clearDangling("opr_locations", "parent_id", "opr_locations", true),
  clearDangling("opr_participants", "company_id", "companies", true),
  clearDangling("opr_observations", "location_id", "opr_locations", true),
  clearDangling("opr_observations", "lot_id", "lots", true),
  clearDangling("opr_observations", "company_id", "companies", true),
  clearDangling("opr_media", "observation_id", "opr_observations", true),
  clearDangling("opr_media", "document_version_id", "opr_document_versions", true),
  clearDangling("opr_documents", "company_id", "companies", true),
];

/**
 * Runs the repair on `db` (the bound account's database by default) in one
 * call; a failing statement stops it, those before it stay applied, and the
 * database's error reaches the caller. Never calls the mutation hook.
 */
export async function repairLocalReferences(db?: DbAdapter): Promise<void> {
  const target = db ?? (await getDb());
  await target.runAsync(LOCAL_REFERENCE_REPAIR_STATEMENTS.join("\n"), []);
  syncLog.info("Réparation des références SQLite locales terminée");
}
