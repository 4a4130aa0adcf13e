// Finding the local row of a synchronised entity, listing the rows that have
// never reached the cloud, and recording the cloud identity of a row. None
// of this calls the mutation hook or touches updated_at.

import type { DbAdapter, Row } from "../data/db/dbAdapter";
import { boundRepository, type DbSource } from "../data/repositories/dbSource";
import { checkpointWal } from "../data/schema/schemaRepair";
import type { SyncEntity } from "./cloudRecords";
import { pullCheckpointsAllowed } from "./pullCheckpoints";
import { SYNC_ENTITY_ORDER } from "../data/sync/syncEntities";
import { APP_SETTINGS_ID, OPR_APPEND_ONLY_ENTITIES, SYNC_ENTITY_TABLES, isSystemCatalogId, parseCompanyLotId } from "./syncTables";

/** SQL condition: the row has no server id. */
export const UNSYNCED_SQL = "(server_id IS NULL OR TRIM(server_id) = '')";
const LIVE_SQL = "(deleted_at IS NULL OR TRIM(deleted_at) = '')";

/** The statement that records a row's cloud identity; null for a link id that does not parse. */
export function cloudMetaStatement(entity: SyncEntity, localId: string, serverId: string, version: unknown): { sql: string; params: unknown[] } | null {
  const cloudVersion = cloudVersionOf(version);
  if (entity === "company_lot") {
    const pair = parseCompanyLotId(localId);
    if (!pair) return null;
    return { sql: "UPDATE company_lots SET server_id = ?, cloud_version = ? WHERE company_id = ? AND lot_catalog_id = ?;", params: [serverId, cloudVersion, pair.companyId, pair.lotCatalogId] };
  }
  return { sql: `UPDATE ${SYNC_ENTITY_TABLES[entity]} SET server_id = ?, cloud_version = ? WHERE id = ?;`, params: [serverId, cloudVersion, localId] };
}

/** One unsynced row: its entity and local id (a link's "company|lot" id). */
export interface UnsyncedRow {
  entity: SyncEntity;
  id: string;
}

/**
 * The query of the entity's rows that have no server id: its id expression
 * over the table named "t" (a link's id is made of its two columns), table
 * and condition. The
 * settings count only in their row "default"; the catalogue only while
 * active (its built-in entries are left out after the read); OPR records
 * that are only ever added count deleted or not; the others only when live.
 */
function unsyncedQuery(entity: SyncEntity): { id: string; table: string; where: string } {
  switch (entity) {
    case "app_setting":
      return { id: "t.id", table: "app_settings", where: `id = '${APP_SETTINGS_ID}' AND ${UNSYNCED_SQL}` };
    case "company_lot":
      return { id: "t.company_id || '|' || t.lot_catalog_id", table: "company_lots", where: UNSYNCED_SQL };
    case "lot_catalog":
      return { id: "t.id", table: "lot_catalog", where: `${UNSYNCED_SQL} AND is_active = 1` };
    default:
      return { id: "t.id", table: SYNC_ENTITY_TABLES[entity], where: OPR_APPEND_ONLY_ENTITIES.has(entity) ? UNSYNCED_SQL : `${UNSYNCED_SQL} AND ${LIVE_SQL}` };
  }
}

/** True for a built-in catalogue entry, which is never pushed. */
function isBuiltIn(entity: SyncEntity, id: string): boolean {
  return entity === "lot_catalog" && isSystemCatalogId(id);
}

/** A cloud version as stored: an integer, 0 when there is none. */
export function cloudVersionOf(version: unknown): number {
  const n = typeof version === "number" ? version : typeof version === "string" && version.trim() !== "" ? Number(version) : NaN;
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

function makeSyncRows(source: DbSource) {
  return {
    /**
     * The row as stored (soft-deleted ones too), or null. The settings: the
     * row "default", else the oldest row. A company-lot link: its columns
     * with `id` set to the given link id (null when the id does not parse).
     */
    async findSyncRow(entity: SyncEntity, localId: string): Promise<Row | null> {
      const db = await source();
      if (entity === "app_setting") {
        return (await db.getFirstAsync("SELECT * FROM app_settings WHERE id = ?;", [APP_SETTINGS_ID])) ?? (await db.getFirstAsync("SELECT * FROM app_settings ORDER BY rowid LIMIT 1;"));
      }
      if (entity === "company_lot") {
        const pair = parseCompanyLotId(localId);
        if (!pair) return null;
        const link = await db.getFirstAsync(
          "SELECT company_id, lot_catalog_id, created_at, server_id, cloud_version FROM company_lots WHERE company_id = ? AND lot_catalog_id = ?;",
          [pair.companyId, pair.lotCatalogId],
        );
        return link ? { ...link, id: localId } : null;
      }
      return db.getFirstAsync(`SELECT * FROM ${SYNC_ENTITY_TABLES[entity]} WHERE id = ?;`, [localId]);
    },

    /** The local ids of the entity's rows that have no server id (see the rules per entity), in rowid order. */
    async listUnsyncedIds(entity: SyncEntity): Promise<string[]> {
      const query = unsyncedQuery(entity);
      const rows = await (await source()).getAllAsync<{ id: unknown }>(`SELECT ${query.id} AS id FROM ${query.table} t WHERE ${query.where} ORDER BY t.rowid;`);
      return rows.map((row) => String(row.id)).filter((id) => !isBuiltIn(entity, id));
    },

    /**
     * The rows of every entity that have no server id, by the rules of
     * `listUnsyncedIds`, in entity order then rowid order, read in one
     * statement; with `unqueuedOnly`, only those without a queue entry.
     */
    async listAllUnsynced(options: { unqueuedOnly?: boolean } = {}): Promise<UnsyncedRow[]> {
      const parts = SYNC_ENTITY_ORDER.map((entity, rank) => {
        const query = unsyncedQuery(entity);
        const unqueued = options.unqueuedOnly ? ` AND NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity = '${entity}' AND q.entity_id = ${query.id})` : "";
        return `SELECT ${rank} AS rank, t.rowid AS seq, ${query.id} AS id FROM ${query.table} t WHERE ${query.where}${unqueued}`;
      });
      const rows = await (await source()).getAllAsync<{ rank: number; id: unknown }>(`${parts.join("\nUNION ALL\n")}\nORDER BY rank, seq;`);
      const found: UnsyncedRow[] = [];
      for (const row of rows) {
        const entity = SYNC_ENTITY_ORDER[Number(row.rank)];
        const id = String(row.id);
        if (!isBuiltIn(entity, id)) found.push({ entity, id });
      }
      return found;
    },

    /**
     * Writes server_id and cloud_version (0 when the version is missing) on
     * the row; nothing for a link id that does not parse. Then one WAL
     * checkpoint unless a pull holds them back. Database errors reach the caller.
     */
    async setEntityCloudMeta(entity: SyncEntity, localId: string, serverId: string, version?: unknown): Promise<void> {
      const statement = cloudMetaStatement(entity, localId, serverId, version);
      if (!statement) return;
      const db: DbAdapter = await source();
      await db.runAsync(statement.sql, statement.params);
      if (pullCheckpointsAllowed()) await checkpointWal(db);
    },
  };
}

export const syncRows = boundRepository(makeSyncRows);
