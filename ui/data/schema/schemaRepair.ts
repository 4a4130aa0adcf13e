// The repair steps that bring an account database of any history to the full
// schema, run after the migrations on every open and by the synchronisation
// and the diagnostics. Each changes nothing on a complete database.

import { getDataHost } from "../db/dataHost";
import type { DbAdapter } from "../db/dbAdapter";
import { MIGRATION_SCRIPTS } from "./migrationScripts";
import { OPR_ADDED_COLUMNS, OPR_APPEND_ONLY_TRIGGERS_SQL, OPR_SCHEMA_SQL } from "./oprSchema";
import { createdObjectNames, ensureColumns, execCreateIfMissing, listColumnsOfTables, probeColumn, readSchemaState } from "./schemaColumns";
import { withExclusiveDb } from "../db/serial";
import { MEDIA_SYNC_STATE_ADDED_COLUMNS, MEDIA_SYNC_STATE_SQL, SYNC_STATE_QUEUE_SQL, SYNC_TABLES, SYNC_TOMBSTONES_SQL } from "./syncSchema";

export interface SchemaOptions {
  /** The account database's path relative to the configuration folder. */
  relativeDbPath: string;
}

/** The business columns verified after the native repair, in order. */
export const REQUIRED_BUSINESS_COLUMNS: ReadonlyArray<[string, string]> = [
  ["projects", "cover_photo_uri"],
  ["companies", "postal_code"],
  ["companies", "city"],
  ["observations", "display_order"],
  ["observations", "subcategory_id"],
  ["photos", "report_display_size"],
  ["app_settings", "mail_body_is_html"],
];

/**
 * Runs the host's schema repair on the database file (its own connection).
 * Fails outside the desktop host, or with the command's error text.
 */
export async function repairSyncCloudSchema(relativeDbPath: string): Promise<void> {
  const host = getDataHost();
  if (!host.isDesktopRuntime()) {
    throw new Error("La réparation native du schéma n'est disponible que dans l'application de bureau.");
  }
  await host.command<string>("repair_sync_cloud_schema", { relativeDbPath });
}

/**
 * The native repair for the database behind `db`: on the shared handle it
 * waits until no transaction of this connection is open and keeps the other
 * flows' calls back while the repair's own connection writes.
 */
function repairBehind(db: DbAdapter, relativeDbPath: string): Promise<void> {
  return withExclusiveDb(db, () => repairSyncCloudSchema(relativeDbPath));
}

/**
 * The schema mark, kept in the database header's user version: the schema
 * cookie (SQLite's schema_version, which every change of a table, column,
 * index or trigger, from any connection, moves on) times 1000 plus the last
 * version, written once the migrations and every repair step have passed.
 * While the cookie has not moved since, the schema is known complete and no
 * repair step has anything to do; a database never marked, marked by
 * another version, or changed since, goes through them all. The native
 * repair reads the same mark.
 */
const MARK_FACTOR = 1000;
const LAST_VERSION = MIGRATION_SCRIPTS.length;

export interface SchemaMark {
  /** Migrated to the last version and fully repaired, no schema change since. */
  complete: boolean;
  /** Holds no table, index or trigger at all: a new database. */
  empty: boolean;
}

/** Reads the schema mark and whether the database is empty, in one query. Fails with the SQL service's error. */
export async function readSchemaMark(db: DbAdapter): Promise<SchemaMark> {
  const row = await db.getFirstAsync<{ objects: number; mark: number; cookie: number }>(
    `SELECT (SELECT COUNT(*) FROM sqlite_master) AS objects, (SELECT user_version FROM pragma_user_version) AS mark,
  (SELECT schema_version FROM pragma_schema_version) AS cookie;`,
  );
  const objects = Number(row?.objects ?? 0);
  return { complete: objects > 0 && Number(row?.mark) === Number(row?.cookie) * MARK_FACTOR + LAST_VERSION, empty: objects === 0 };
}

/** Marks the schema complete as it stands now (see `readSchemaMark`). Fails with the SQL service's error. */
export async function markSchemaComplete(db: DbAdapter): Promise<void> {
  const row = await db.getFirstAsync<{ cookie: number }>("SELECT schema_version AS cookie FROM pragma_schema_version;");
  const mark = Number(row?.cookie) * MARK_FACTOR + LAST_VERSION;
  if (!Number.isSafeInteger(mark) || mark > 0x7fffffff) return;
  await db.execAsync(`PRAGMA user_version = ${mark};`);
}

/** Executes "PRAGMA wal_checkpoint(FULL);"; every failure is ignored. */
export async function checkpointWal(db: DbAdapter): Promise<void> {
  try {
    await db.execAsync("PRAGMA wal_checkpoint(FULL);");
  } catch {
    // A checkpoint that cannot run now runs at a later write.
  }
}

/**
 * The first sync column that an existing synchronised table lacks
 * ("table.column"), or null. One read of the existing tables with how many
 * of the two columns each has answers the usual case; only when a table
 * lacks one are the tables probed one by one, in order, to name it.
 */
async function firstMissingSyncColumn(db: DbAdapter): Promise<string | null> {
  const tables = await db.getAllAsync<{ name: string; found: number }>(
    `SELECT m.name AS name, (SELECT COUNT(*) FROM pragma_table_info(m.name) AS p WHERE p.name IN ('server_id', 'cloud_version')) AS found
FROM sqlite_master AS m WHERE m.type = 'table' AND m.name IN (${SYNC_TABLES.map(() => "?").join(", ")});`,
    [...SYNC_TABLES],
  );
  if (tables.every((table) => Number(table.found) === 2)) return null;
  for (const table of SYNC_TABLES.filter((name) => tables.some((row) => row.name === name))) {
    const serverId = await probeColumn(db, table, "server_id");
    if (serverId === "no-table") continue;
    if (serverId === "no-column") return `${table}.server_id`;
    if ((await probeColumn(db, table, "cloud_version")) !== "present") return `${table}.cloud_version`;
  }
  return null;
}

/** True when every existing synchronised table has server_id and cloud_version. */
export async function hasAllSyncColumns(db: DbAdapter): Promise<boolean> {
  return (await firstMissingSyncColumn(db)) === null;
}

/** Empties the stored last_sync_error (read as no error by the synchronisation); writes nothing when already empty. */
export async function clearSyncError(db: DbAdapter): Promise<void> {
  await db.execAsync(
    "INSERT INTO sync_state (key, value) VALUES ('last_sync_error', '')\nON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE sync_state.value != excluded.value;",
  );
}

/** Empties the stored last_sync_error once every sync column exists. */
export async function clearSyncErrorWhenSchemaComplete(db: DbAdapter): Promise<void> {
  if (await hasAllSyncColumns(db)) await clearSyncError(db);
}

/** Without a database path (no native repair possible): the sync columns and tables added here. */
async function addSyncSchemaInPlace(db: DbAdapter): Promise<void> {
  await ensureColumns(
    db,
    SYNC_TABLES.map((table) => [
      table,
      [
        ["server_id", "TEXT"],
        ["cloud_version", "INTEGER NOT NULL DEFAULT 0"],
      ],
    ]),
  );
  await db.execAsync(SYNC_STATE_QUEUE_SQL);
  await db.execAsync(SYNC_TOMBSTONES_SQL);
}

/**
 * Native repair, then every existing synchronised table verified; fails with
 * "Schéma sync incomplet : colonne <table>.server_id absente." (or
 * ".cloud_version absente.") or with the repair's own error.
 */
export async function ensureSyncSchema(db: DbAdapter, options: SchemaOptions): Promise<void> {
  if ((await readSchemaMark(db)).complete) return;
  const path = options.relativeDbPath.trim();
  if (path === "") await addSyncSchemaInPlace(db);
  else await repairBehind(db, path);
  const missing = await firstMissingSyncColumn(db);
  if (missing !== null) throw new Error(`Schéma sync incomplet : colonne ${missing} absente.`);
}

/**
 * Native repair, then `REQUIRED_BUSINESS_COLUMNS` verified; fails with
 * "Schéma métier incomplet : colonne <table>.<column> absente." or with the
 * repair's own error.
 */
export async function ensureBusinessColumns(db: DbAdapter, options: SchemaOptions): Promise<void> {
  if ((await readSchemaMark(db)).complete) return;
  await repairBehind(db, options.relativeDbPath.trim());
  const columnsOf = await listColumnsOfTables(
    db,
    REQUIRED_BUSINESS_COLUMNS.map(([table]) => table),
  );
  for (const [table, column] of REQUIRED_BUSINESS_COLUMNS) {
    const columns = columnsOf.get(table);
    if (columns && !columns.includes(column)) throw new Error(`Schéma métier incomplet : colonne ${table}.${column} absente.`);
  }
}

/**
 * Creates what a script's "CREATE ... IF NOT EXISTS" statements name when
 * missing, then adds the listed columns that existing tables lack; then
 * creates what `afterScript` names when missing. One read answers all three
 * on a complete database: creating tables and indexes and adding columns
 * create no trigger, and the columns are read again only when the script
 * created something.
 */
async function completeSchema(
  db: DbAdapter,
  script: string,
  additions: ReadonlyArray<readonly [string, ReadonlyArray<readonly [string, string]>]>,
  afterScript = "",
): Promise<void> {
  const state = await readSchemaState(
    db,
    [...createdObjectNames(script), ...createdObjectNames(afterScript)],
    additions.map(([table]) => table),
  );
  const created = await execCreateIfMissing(db, script, state.objects);
  await ensureColumns(db, additions, created ? undefined : state.columns);
  if (afterScript !== "") await execCreateIfMissing(db, afterScript, state.objects);
}

/** media_sync_state and its later columns made complete, then a checkpoint. */
export async function ensureMediaSyncStateSchema(db: DbAdapter): Promise<void> {
  await completeSchema(db, MEDIA_SYNC_STATE_SQL, [["media_sync_state", MEDIA_SYNC_STATE_ADDED_COLUMNS]]);
  await checkpointWal(db);
}

/** The OPR tables, their later columns and the append-only triggers made complete, then a checkpoint. */
export async function ensureOprSchema(db: DbAdapter): Promise<void> {
  await completeSchema(db, OPR_SCHEMA_SQL, OPR_ADDED_COLUMNS, OPR_APPEND_ONLY_TRIGGERS_SQL);
  await checkpointWal(db);
}
