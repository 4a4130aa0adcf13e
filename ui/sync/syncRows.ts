// Finding the local row of a synchronised entity, listing the rows that have
// never reached the cloud, and recording the cloud identity of a row. None
// of this calls the mutation hook or touches updated_at.

import type { DbAdapter, Row } from "../data/db/dbAdapter";
import { boundRepository, type DbSource } from "../data/repositories/dbSource";
import { checkpointWal } from "../data/schema/schemaRepair";
import type { SyncEntity } from "./cloudRecords";
import { pullCheckpointsAllowed } from "./pullCheckpoints";
import { APP_SETTINGS_ID, OPR_APPEND_ONLY_ENTITIES, SYNC_ENTITY_TABLES, companyLotId, isSystemCatalogId, parseCompanyLotId } from "./syncTables";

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

    /** The local ids of the entity's rows that have no server id (see the rules per entity). */
    async listUnsyncedIds(entity: SyncEntity): Promise<string[]> {
      const db = await source();
      const ids = async (sql: string) => (await db.getAllAsync<{ id: unknown }>(sql)).map((row) => String(row.id));
      switch (entity) {
        case "app_setting":
          return ids(`SELECT id FROM app_settings WHERE id = '${APP_SETTINGS_ID}' AND ${UNSYNCED_SQL};`);
        case "company_lot":
          return (await db.getAllAsync<{ company_id: unknown; lot_catalog_id: unknown }>(`SELECT company_id, lot_catalog_id FROM company_lots WHERE ${UNSYNCED_SQL} ORDER BY rowid;`)).map((row) =>
            companyLotId(String(row.company_id), String(row.lot_catalog_id)),
          );
        case "lot_catalog":
          return (await ids(`SELECT id FROM lot_catalog WHERE ${UNSYNCED_SQL} AND is_active = 1 ORDER BY rowid;`)).filter((id) => !isSystemCatalogId(id));
        default: {
          const live = OPR_APPEND_ONLY_ENTITIES.has(entity) ? "" : ` AND ${LIVE_SQL}`;
          return ids(`SELECT id FROM ${SYNC_ENTITY_TABLES[entity]} WHERE ${UNSYNCED_SQL}${live} ORDER BY rowid;`);
        }
      }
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
