// The queue of local changes waiting to be pushed: one row per entity and
// entity id (table sync_queue). Every write is followed by a WAL checkpoint.

import type { DbAdapter } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { withRowUpdate } from "../db/serial";
import { withTransaction } from "../db/transaction";
import { boundRepository, sourceOf, type DbSource } from "../repositories/dbSource";
import { checkpointWal } from "../schema/schemaRepair";
import { asSyncEntity, type KnownSyncEntity } from "./syncEntities";

export interface SyncQueueEntry {
  id: string;
  entity: KnownSyncEntity;
  entityId: string;
  operation: string;
  createdAt: string;
}

/** The entity and id checked and trimmed; throws the queue's French errors. */
function checkedKey(entity: unknown, entityId: unknown): { entity: KnownSyncEntity; entityId: string } {
  const text = typeof entity === "string" ? entity.trim() : "";
  const known = asSyncEntity(text);
  if (!known) throw new Error(`sync_queue : entité invalide (${text === "" ? "vide" : text})`);
  const id = typeof entityId === "string" ? entityId.trim() : "";
  if (id === "") throw new Error("sync_queue : entity_id vide");
  return { entity: known, entityId: id };
}

/** Entries written by one statement of `queueAll` (five values each, within SQLite's bound-value limit). */
const ENTRIES_PER_STATEMENT = 150;

function makeSyncQueueRepository(source: DbSource) {
  const write = async (fn: (db: DbAdapter) => Promise<void>) => {
    const db = await source();
    await fn(db);
    await checkpointWal(db);
  };
  return {
    /**
     * Sets the operation and time of the entry of (entity, id), or adds one;
     * the look-up and the write are one step, so changes of one row queued
     * together leave one entry. Fails on an invalid entity or blank id.
     */
    async upsert(entity: string, entityId: string, operation: string): Promise<void> {
      const key = checkedKey(entity, entityId);
      await withRowUpdate(await source(), async (db) => {
        const now = nowIso();
        const existing = await db.getFirstAsync<{ id: string }>("SELECT id FROM sync_queue WHERE entity = ? AND entity_id = ?;", [key.entity, key.entityId]);
        if (existing) await db.runAsync("UPDATE sync_queue SET operation = ?, created_at = ? WHERE id = ?;", [operation, now, existing.id]);
        else await db.runAsync("INSERT INTO sync_queue (id, entity, entity_id, operation, created_at) VALUES (?, ?, ?, ?, ?);", [await newId(), key.entity, key.entityId, operation, now]);
        await checkpointWal(db);
      });
    },
    /**
     * Queues the changes in order (the entry of each row takes the operation
     * and a new time), a few hundred per statement, without a checkpoint: for
     * a write that queues its changes inside its own transaction, so that no
     * change is written without its entry. Checks every change first and
     * fails as `upsert` on invalid input, queueing nothing.
     */
    async queueAll(changes: ReadonlyArray<{ entity: string; entityId: string; operation: string }>): Promise<void> {
      const rows: unknown[][] = [];
      for (const change of changes) {
        const key = checkedKey(change.entity, change.entityId);
        rows.push([await newId(), key.entity, key.entityId, change.operation, nowIso()]);
      }
      const db = await source();
      for (let at = 0; at < rows.length; at += ENTRIES_PER_STATEMENT) {
        const slice = rows.slice(at, at + ENTRIES_PER_STATEMENT);
        await db.runAsync(
          `INSERT INTO sync_queue (id, entity, entity_id, operation, created_at) VALUES ${slice.map(() => "(?, ?, ?, ?, ?)").join(", ")} ON CONFLICT(entity, entity_id) DO UPDATE SET operation = excluded.operation, created_at = excluded.created_at;`,
          slice.flat(),
        );
      }
    },
    /**
     * `upsert` of each change, all in one transaction followed by one
     * checkpoint, so that changes reported together cost one write. A change
     * that `upsert` would refuse is left out: one outcome per change, null
     * when it is queued, else its error. Fails (queueing nothing) when the
     * write fails.
     */
    async upsertAll(changes: ReadonlyArray<{ entity: string; entityId: string; operation: string }>): Promise<(Error | null)[]> {
      const outcomes = changes.map((change) => {
        try {
          checkedKey(change.entity, change.entityId);
          return null;
        } catch (error) {
          return error instanceof Error ? error : new Error(String(error));
        }
      });
      const valid = changes.filter((_, i) => outcomes[i] === null);
      if (valid.length === 0) return outcomes;
      const db = await source();
      // One statement is all or nothing by itself; several need a transaction.
      if (valid.length <= ENTRIES_PER_STATEMENT) await this.queueAll(valid);
      else await withTransaction(db, (tx) => makeSyncQueueRepository(sourceOf(tx)).queueAll(valid));
      await checkpointWal(db);
      return outcomes;
    },
    /** The entries, least recently changed first (entries of the same time in the order they were made); rows of unknown entities or blank ids are left out. */
    async list(): Promise<SyncQueueEntry[]> {
      const db = await source();
      const rows = await db.getAllAsync<Record<string, unknown>>("SELECT id, entity, entity_id, operation, created_at FROM sync_queue ORDER BY created_at ASC, rowid ASC;");
      const entries: SyncQueueEntry[] = [];
      for (const row of rows) {
        const entity = asSyncEntity(typeof row.entity === "string" ? row.entity.trim() : "");
        const entityId = String(row.entity_id ?? "").trim();
        if (!entity || entityId === "") continue;
        entries.push({ id: String(row.id), entity, entityId, operation: String(row.operation), createdAt: String(row.created_at) });
      }
      return entries;
    },
    /** True when at least one listed entry waits. */
    async hasPending(): Promise<boolean> {
      return (await this.list()).length > 0;
    },
    /** Deletes the entry of (entity, id); fails as `upsert` on invalid input. */
    async removeByEntity(entity: string, entityId: string): Promise<void> {
      const key = checkedKey(entity, entityId);
      await write((db) => db.runAsync("DELETE FROM sync_queue WHERE entity = ? AND entity_id = ?;", [key.entity, key.entityId]));
    },
    /** Deletes the entry with this row id. */
    async removeById(id: string): Promise<void> {
      await write((db) => db.runAsync("DELETE FROM sync_queue WHERE id = ?;", [id]));
    },
    /** Deletes every entry. */
    async clear(): Promise<void> {
      await write((db) => db.execAsync("DELETE FROM sync_queue;"));
    },
  };
}

export const syncQueueRepository = boundRepository(makeSyncQueueRepository);
