// Soft deletion of a meeting with everything it holds, retried while the
// database is busy (a synchronisation may hold it).

import type { DbAdapter, Row } from "../db/dbAdapter";
import { nowIso } from "../db/ids";
import { notifyMutations, type MutationNotice } from "../db/mutations";
import { syncQueueRepository } from "../sync/syncQueueRepository";
import { withTransaction } from "../db/transaction";
import { errorText } from "../db/errors";
import { isDatabaseBusyError } from "./meetingErrors";

const ATTEMPTS = 3;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const PHOTOS_OF_MEETING = "(meeting_id = ? OR observation_id IN (SELECT id FROM observations WHERE meeting_id = ?))";

async function softDeleteOnce(db: DbAdapter, id: string, now: string): Promise<MutationNotice[]> {
  return withTransaction(db, async (tx) => {
    await tx.runAsync(`UPDATE photos SET deleted_at = ?, updated_at = ? WHERE deleted_at IS NULL AND ${PHOTOS_OF_MEETING};`, [now, now, id, id]);
    for (const table of ["observations", "reports", "meeting_attendees"]) {
      await tx.runAsync(`UPDATE ${table} SET deleted_at = ?, updated_at = ? WHERE meeting_id = ? AND deleted_at IS NULL;`, [now, now, id]);
    }
    await tx.runAsync("UPDATE meetings SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL;", [now, now, id]);
    const notices = await deletionNotices(tx, id);
    await syncQueueRepository.using(tx).queueAll(notices);
    return notices;
  });
}

/** The meeting and every row of it, as deletes. */
async function deletionNotices(db: DbAdapter, id: string): Promise<MutationNotice[]> {
  const ids = async (sql: string, params: unknown[]) => (await db.getAllAsync<Row>(sql, params)).map((r) => String(r.id));
  const groups: Array<[string, string[]]> = [
    ["meeting", [id]],
    ["observation", await ids("SELECT id FROM observations WHERE meeting_id = ?;", [id])],
    ["photo", await ids(`SELECT id FROM photos WHERE ${PHOTOS_OF_MEETING};`, [id, id])],
    ["report", await ids("SELECT id FROM reports WHERE meeting_id = ?;", [id])],
    ["meeting_attendee", await ids("SELECT id FROM meeting_attendees WHERE meeting_id = ?;", [id])],
  ];
  return groups.flatMap(([entity, list]) => list.map((entityId) => ({ entity, entityId, operation: "delete" as const })));
}

/**
 * Soft-deletes the meeting, its photos, observations, reports and attendance
 * rows in one transaction with their queue entries (up to 3 attempts while
 * busy, waiting 250 ms then 500 ms); then reports the meeting and every row
 * of it as deleted. Fails with "Suppression de la réunion impossible: " and
 * the last error's text, having changed nothing.
 */
export async function softDeleteMeeting(db: DbAdapter, id: string): Promise<void> {
  const now = nowIso();
  for (let attempt = 1; ; attempt++) {
    try {
      notifyMutations(await softDeleteOnce(db, id, now));
      return;
    } catch (error) {
      if (attempt < ATTEMPTS && isDatabaseBusyError(error)) {
        await sleep(250 * attempt);
        continue;
      }
      throw new Error(`Suppression de la réunion impossible: ${errorText(error)}`);
    }
  }
}
