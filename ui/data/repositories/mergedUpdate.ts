// The update that most repositories share: merge a change over the stored
// record and write every business column back, as one step.

import { nowIso } from "../db/ids";
import type { SyncEntity } from "../db/mutations";
import { writeQueued } from "./queuedWrite";
import { updateInOneStep, type DbSource } from "./dbSource";

/** How a table's records are written back. */
export interface MergedUpdateTable<T> {
  table: string;
  /** The business columns, in the order of `values`. */
  columns: readonly string[];
  values(record: T): unknown[];
  /** The entity reported to the mutation hook. */
  entity: SyncEntity;
}

/**
 * Reads the live record with the repository's `findById`, merges `patch` over
 * it with updatedAt = `nowIso`, lets `adjust` apply the table's rules to the
 * merged record (given the stored one), writes the business columns and
 * updated_at with the change's queue entry (one transaction, so that no
 * change is written without its entry), reports the change and yields the
 * record read again. Null, and nothing written, when there is no live
 * record. Read and write run as one step (`updateInOneStep`). Fails with the
 * database's error.
 */
export function updateMerged<T extends { updatedAt: string }>(
  source: DbSource,
  make: (db: DbSource) => { findById(id: string): Promise<T | null> },
  target: MergedUpdateTable<T>,
  id: string,
  patch: Partial<T>,
  adjust: (next: T, current: T) => void = () => undefined,
): Promise<T | null> {
  return updateInOneStep(source, make, async (own, db) => {
    const current = await own.findById(id);
    if (!current) return null;
    const next: T = { ...current, ...patch, updatedAt: nowIso() };
    adjust(next, current);
    const values = [...target.values(next), next.updatedAt, id];
    await writeQueued(db, (tx) => tx.runAsync(`UPDATE ${target.table} SET ${target.columns.map((c) => `${c} = ?`).join(", ")}, updated_at = ? WHERE id = ?;`, values), [{ entity: target.entity, entityId: id, operation: "upsert" }]);
    return own.findById(id);
  });
}
