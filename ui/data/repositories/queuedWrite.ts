// A user's write of a synchronised table together with its sync queue
// entries: one transaction holds both, so that a window closed right after
// the write cannot leave a change that is never pushed. The changes are
// reported (`notifyMutation`) once committed.

import type { DbAdapter } from "../db/dbAdapter";
import { nowIso } from "../db/ids";
import { notifyMutationOn, type MutationNotice, type SyncEntity } from "../db/mutations";
import { withTransaction } from "../db/transaction";
import { syncQueueRepository } from "../sync/syncQueueRepository";
import type { DbSource } from "./dbSource";

/** Runs `write` and queues `notices` in one transaction of `db`, then reports them (after the COMMIT of an outer transaction of `db`); yields the write's result. Nothing is reported on failure. */
export async function writeQueued<T>(db: DbAdapter, write: (tx: DbAdapter) => Promise<T>, notices: readonly MutationNotice[]): Promise<T> {
  const result = await withTransaction(db, async (tx) => {
    const written = await write(tx);
    await syncQueueRepository.using(tx).queueAll(notices);
    return written;
  });
  for (const { entity, entityId, operation } of notices) notifyMutationOn(db, entity, entityId, operation);
  return result;
}

/** Stamps deleted_at and updated_at of the row with the id, queued and reported as a delete of the entity. */
export async function softDeleteQueued(source: DbSource, table: string, entity: SyncEntity, id: string): Promise<void> {
  const now = nowIso();
  await writeQueued(await source(), (tx) => tx.runAsync(`UPDATE ${table} SET deleted_at = ?, updated_at = ? WHERE id = ?;`, [now, now, id]), [{ entity, entityId: id, operation: "delete" }]);
}
