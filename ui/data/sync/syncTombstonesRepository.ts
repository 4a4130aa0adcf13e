// Tombstones of rows deleted for good (table sync_tombstones): a pull never
// brings such a row back, and its queued delete is pushed while the
// tombstone holds a server id.

import { nowIso, trimOrNull } from "../db/ids";
import { boundRepository, type DbSource } from "../repositories/dbSource";

/** A row deleted for good: its entity and local id, its cloud id (null when it never had one) and when it was recorded. */
export interface SyncTombstone {
  entity: string;
  localId: string;
  serverId: string | null;
  createdAt: string;
}

function makeSyncTombstonesRepository(source: DbSource) {
  return {
    /** Inserts the tombstone, or replaces its server id (trimmed, null when blank) and time. */
    async add(entity: string, localId: string, serverId: string | null | undefined): Promise<void> {
      const db = await source();
      await db.runAsync(
        "INSERT INTO sync_tombstones (entity, local_id, server_id, created_at) VALUES (?, ?, ?, ?) ON CONFLICT(entity, local_id) DO UPDATE SET server_id = excluded.server_id, created_at = excluded.created_at;",
        [entity, localId, trimOrNull(serverId), nowIso()],
      );
    },
    async has(entity: string, localId: string): Promise<boolean> {
      const db = await source();
      return (await db.getFirstAsync("SELECT 1 AS found FROM sync_tombstones WHERE entity = ? AND local_id = ?;", [entity, localId])) !== null;
    },
    /** The trimmed server id, or null without tombstone or server id. */
    async getServerId(entity: string, localId: string): Promise<string | null> {
      const db = await source();
      const row = await db.getFirstAsync<{ server_id: unknown }>("SELECT server_id FROM sync_tombstones WHERE entity = ? AND local_id = ?;", [entity, localId]);
      return row ? trimOrNull(row.server_id) : null;
    },
    /** Deletes the tombstone; nothing happens when it is absent. */
    async remove(entity: string, localId: string): Promise<void> {
      const db = await source();
      await db.runAsync("DELETE FROM sync_tombstones WHERE entity = ? AND local_id = ?;", [entity, localId]);
    },
  };
}

export const syncTombstonesRepository = boundRepository(makeSyncTombstonesRepository);
