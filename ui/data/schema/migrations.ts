// The migration runner: keeps schema_migrations, applies versions 1 to 45 in
// order (each: its programmatic step, its column list, its script, its
// record), then runs the repair steps on every open.

import type { DbAdapter } from "../db/dbAdapter";
import { errorText } from "../db/errors";
import { nowIso } from "../db/ids";
import { DEFAULT_MAIL_BODY_TEMPLATE, DEFAULT_MAIL_SUBJECT_TEMPLATE } from "../rules/mailTemplates";
import { MIGRATION_SCRIPTS, NO_OP_SCRIPT, OBSERVATION_SUBCATEGORIES_SQL, TABLE_REBUILD_VERSIONS } from "./migrationScripts";
import { ensureColumn, hasColumn, tableExists } from "./schemaColumns";
import {
  checkpointWal,
  ensureBusinessColumns,
  ensureMediaSyncStateSchema,
  ensureOprSchema,
  ensureSyncSchema,
  markSchemaComplete,
  readSchemaMark,
  type SchemaOptions,
} from "./schemaRepair";

export const TARGET_VERSION = MIGRATION_SCRIPTS.length;

type ColumnEntry = [table: string, column: string, definition: string];

/** The column lists of four versions, applied before their scripts. */
export const COLUMNS_BY_VERSION: Readonly<Record<number, ReadonlyArray<ColumnEntry>>> = {
  4: [["meeting_attendees", "next_meeting_convocation", "TEXT"]],
  5: [
    ["observations", "marked_done_at_meeting_id", "TEXT"],
    ["observations", "pdf_strikethrough", "INTEGER NOT NULL DEFAULT 0"],
  ],
  15: [["meeting_attendees", "current_meeting_convocation", "TEXT NOT NULL DEFAULT 'summoned'"]],
  18: [["meeting_attendees", "current_meeting_convocation", "TEXT NOT NULL DEFAULT 'summoned'"]],
};

/** Column additions of the programmatic steps. */
const STEP_COLUMNS: Readonly<Record<number, ReadonlyArray<ColumnEntry>>> = {
  4: [["meeting_attendees", "next_meeting_convocation", "TEXT"]],
  5: COLUMNS_BY_VERSION[5],
  6: [["projects", "cover_photo_uri", "TEXT"]],
  7: [
    ["reports", "local_docx_uri", "TEXT"],
    ["reports", "docx_file_name", "TEXT"],
  ],
  8: [["meetings", "next_meeting_time", "TEXT"]],
  9: [["app_settings", "mail_body_is_html", "INTEGER NOT NULL DEFAULT 0"]],
  13: [
    ["companies", "postal_code", "TEXT"],
    ["companies", "city", "TEXT"],
  ],
  14: [["app_settings", "ui_readability_mode", "INTEGER NOT NULL DEFAULT 0"]],
  15: COLUMNS_BY_VERSION[15],
  16: [
    ["app_settings", "pdf_header_logo_uri", "TEXT"],
    ["app_settings", "pdf_footer_extra_text", "TEXT"],
  ],
  21: [["meetings", "attendance_reviewed_at", "TEXT"]],
  22: [["meetings", "attendance_reviewed_at", "TEXT"]],
  24: [
    ["app_settings", "server_id", "TEXT"],
    ["app_settings", "cloud_version", "INTEGER NOT NULL DEFAULT 0"],
  ],
  26: [["observations", "subcategory_id", "TEXT"]],
  27: [
    ["photos", "annotations_json", "TEXT"],
    ["photos", "annotated_local_uri", "TEXT"],
    ["app_settings", "pdf_photo_display_size", "TEXT NOT NULL DEFAULT 'medium'"],
  ],
  28: [["photos", "report_display_size", "TEXT"]],
  41: [["app_settings", "save_camera_photos_to_gallery", "INTEGER NOT NULL DEFAULT 0"]],
};

const SYNC_STEP_VERSIONS = new Set([17, 18, 19, 32, 33, 34, 35, 36, 37, 38]);

const SUBJECT_STEP = "UPDATE app_settings SET mail_subject_template = ?, updated_at = ? WHERE id = 'default' AND mail_subject_template = ?;";

/** Numbers the live observations of each meeting from 0, most recently updated first. */
const NUMBER_OBSERVATIONS_SQL = `UPDATE observations SET display_order = (
  SELECT COUNT(*) FROM observations AS other
  WHERE other.deleted_at IS NULL AND other.meeting_id = observations.meeting_id
    AND (other.updated_at > observations.updated_at
      OR (other.updated_at = observations.updated_at AND (other.created_at > observations.created_at
        OR (other.created_at = observations.created_at AND other.id > observations.id))))
) WHERE deleted_at IS NULL;`;

async function applyColumns(db: DbAdapter, entries: ReadonlyArray<ColumnEntry> | undefined): Promise<void> {
  for (const [table, column, definition] of entries ?? []) await ensureColumn(db, table, column, definition);
}

/** The programmatic step of version k, run before its column list and script. */
export async function runVersionStep(db: DbAdapter, version: number, options: SchemaOptions): Promise<void> {
  if (version === 25) {
    const isNew = (await tableExists(db, "observations")) && !(await hasColumn(db, "observations", "display_order"));
    await ensureColumn(db, "observations", "display_order", "INTEGER NOT NULL DEFAULT 0");
    if (isNew) await db.execAsync(NUMBER_OBSERVATIONS_SQL);
    return;
  }
  await applyColumns(db, STEP_COLUMNS[version]);
  if (SYNC_STEP_VERSIONS.has(version)) await ensureSyncSchema(db, options);
  switch (version) {
    case 10:
      await db.runAsync(
        "UPDATE app_settings SET mail_body_template = ?, updated_at = ? WHERE id = 'default' AND instr(mail_body_template, '{{nextMeetingInfo}}') = 0 AND instr(mail_body_template, 'Veuillez trouver ci-joint') > 0;",
        [DEFAULT_MAIL_BODY_TEMPLATE, nowIso()],
      );
      break;
    case 11:
      await db.runAsync(SUBJECT_STEP, [DEFAULT_MAIL_SUBJECT_TEMPLATE, nowIso(), "Compte rendu de chantier n°{{meetingNumber}} - {{projectName}}"]);
      break;
    case 12:
      await db.runAsync(SUBJECT_STEP, [DEFAULT_MAIL_SUBJECT_TEMPLATE, nowIso(), "{{meetingTitle}} - Compte rendu n°{{meetingNumber}}"]);
      break;
    case 23:
      await db.runAsync(
        "UPDATE app_settings SET enable_ai_rewrite = 1, enable_ai_classification = 1, enable_ai_summary = 1, updated_at = ? WHERE enable_ai_rewrite != 1 OR enable_ai_classification != 1 OR enable_ai_summary != 1;",
        [nowIso()],
      );
      break;
    case 26:
      await db.execAsync(OBSERVATION_SUBCATEGORIES_SQL);
      break;
  }
}

async function hasBaseTables(db: DbAdapter): Promise<boolean> {
  for (const table of ["projects", "meetings", "app_settings"]) if (!(await tableExists(db, table))) return false;
  return true;
}

async function currentVersion(db: DbAdapter): Promise<number> {
  const row = await db.getFirstAsync<{ version: unknown }>("SELECT MAX(version) as version FROM schema_migrations;");
  const version = Number(row?.version);
  return Number.isFinite(version) ? version : 0;
}

/**
 * A database that is past version 0 but lacks a base table. The one known
 * shape, a companies table re-created half way (companies_new holding the
 * copied rows, companies dropped), gets companies_new back under its name;
 * any other shape stops the run and leaves every table as it is.
 */
async function recoverHalfBuiltDatabase(db: DbAdapter): Promise<void> {
  const rows = await db.getAllAsync<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('projects', 'meetings', 'companies', 'companies_new');",
  );
  const tables = new Set(rows.map((row) => row.name));
  if (!tables.has("companies") && tables.has("companies_new")) {
    await db.execAsync("ALTER TABLE companies_new RENAME TO companies;");
    tables.add("companies");
  }
  for (const table of ["projects", "meetings", "companies"]) {
    if (!tables.has(table)) {
      throw new Error(`Migration SQLite impossible : la table ${table} manque dans une base déjà migrée.`);
    }
  }
}

/**
 * `db`, with `leading` sent just ahead of the first statement made through
 * it: in the same call when that statement is a script, else as a call of its
 * own. A deferred BEGIN takes no lock before the first statement anyway, so
 * sending it later changes nothing but the number of calls.
 */
function withLeadingStatement(db: DbAdapter, leading: string): DbAdapter {
  let pending = true;
  const lead = async () => {
    if (!pending) return;
    pending = false;
    await db.execAsync(leading);
  };
  const execAsync = (sql: string): Promise<void> => {
    if (!pending) return db.execAsync(sql);
    pending = false;
    return db.execAsync(`${leading}\n${sql}`);
  };
  return {
    execAsync,
    runAsync: async (sql, ...args) => {
      if (args.length === 0) return execAsync(sql);
      await lead();
      return db.runAsync(sql, ...args);
    },
    runRowsAsync: async (sql, rows) => {
      await lead();
      return db.runRowsAsync(sql, rows);
    },
    runGroupAsync: async (statements) => {
      await lead();
      return db.runGroupAsync(statements);
    },
    getFirstAsync: async (sql, ...args) => {
      await lead();
      return db.getFirstAsync(sql, ...args);
    },
    getAllAsync: async (sql, ...args) => {
      await lead();
      return db.getAllAsync(sql, ...args);
    },
    getAllOfEachAsync: async (queries) => {
      await lead();
      return db.getAllOfEachAsync(queries);
    },
    close: () => db.close(),
  };
}

/**
 * Runs version k: its step, column list, script and record, in one
 * transaction, so that a version is applied whole or not at all (and written
 * with one commit). A step that calls the native repair runs before the
 * transaction: the repair writes on a connection of its own. A version that
 * re-creates a referenced table runs with foreign keys off, since dropping
 * the old table would otherwise be refused while rows refer to it. The
 * statements that follow one another without a read between them (BEGIN,
 * then the script, the record and COMMIT) travel together, so a version
 * without a step is one exchange with the SQL service.
 */
async function runVersion(db: DbAdapter, version: number, options: SchemaOptions): Promise<void> {
  const stepCallsRepair = SYNC_STEP_VERSIONS.has(version);
  if (stepCallsRepair) await runVersionStep(db, version, options);
  const rebuild = TABLE_REBUILD_VERSIONS.has(version);
  if (rebuild) await db.execAsync("PRAGMA foreign_keys = OFF;");
  try {
    const tx = withLeadingStatement(db, "BEGIN TRANSACTION;");
    try {
      if (!stepCallsRepair) await runVersionStep(tx, version, options);
      const closing: string[] = [];
      if (!(version === 1 && (await hasBaseTables(tx)))) {
        await applyColumns(tx, COLUMNS_BY_VERSION[version]);
        // A version without a script of its own changes nothing: spare it.
        if (MIGRATION_SCRIPTS[version - 1] !== NO_OP_SCRIPT) closing.push(MIGRATION_SCRIPTS[version - 1]);
      }
      closing.push(`INSERT INTO schema_migrations (version, applied_at) VALUES (${version}, '${nowIso().replace(/'/g, "''")}');`, "COMMIT;");
      // The lone ";" ends a script whose last line is a comment or lacks its semicolon.
      await tx.execAsync(closing.join("\n;\n"));
    } catch (error) {
      await db.execAsync("ROLLBACK;").catch(() => undefined);
      throw error;
    }
  } finally {
    if (rebuild) await db.execAsync("PRAGMA foreign_keys = ON;");
  }
}

/**
 * Runs the versions from `first` to the last. Their commits are not each
 * flushed to disk (a commit lost to a power cut is a version run again at
 * the next open; the write-ahead log never keeps half a version), and the
 * connection is back to its full flushing, the default, before anything
 * else is written: the checkpoint that ends the migrations then flushes them
 * all at once.
 */
async function runVersionsFrom(db: DbAdapter, first: number, options: SchemaOptions): Promise<void> {
  if (first > TARGET_VERSION) return;
  await db.execAsync("PRAGMA synchronous = NORMAL;");
  try {
    for (let version = first; version <= TARGET_VERSION; version++) {
      try {
        await runVersion(db, version, options);
      } catch (error) {
        throw new Error(`Migration SQLite ${version}/${TARGET_VERSION} échouée : ${errorText(error)}`);
      }
    }
  } finally {
    await db.execAsync("PRAGMA synchronous = FULL;");
  }
}

/**
 * Brings a database of any history to the last version one version at a
 * time, then runs the repair steps. A failure inside version k fails with
 * "Migration SQLite k/45 échouée : " and its text, k left unrecorded;
 * failures of the repair steps pass unchanged.
 */
export async function migrateStepByStep(db: DbAdapter, options: SchemaOptions): Promise<void> {
  await db.execAsync("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at TEXT NOT NULL);");
  const from = await currentVersion(db);
  if (from > 0) {
    await recoverHalfBuiltDatabase(db);
    await ensureBusinessColumns(db, options);
    await ensureSyncSchema(db, options);
  }
  await runVersionsFrom(db, from + 1, options);
  await ensureSyncSchema(db, options);
  await ensureMediaSyncStateSchema(db);
  await ensureBusinessColumns(db, options);
  await ensureOprSchema(db);
  await checkpointWal(db);
}

/**
 * Creates the whole last-version schema and its built-in rows in an empty
 * database: one exchange, one transaction (a cut leaves the database empty,
 * and the next open creates it again). Fails with the SQL service's error,
 * the transaction rolled back.
 */
async function createAtLastVersion(db: DbAdapter): Promise<void> {
  // Loaded only for a new account: the start of the program need not carry it.
  const { LAST_VERSION_SCHEMA_SQL } = await import("./lastVersionSchema");
  try {
    await db.execAsync(`BEGIN IMMEDIATE;\n${LAST_VERSION_SCHEMA_SQL}\nCOMMIT;`);
  } catch (error) {
    await db.execAsync("ROLLBACK;").catch(() => undefined);
    throw new Error(`Migration SQLite 1/${TARGET_VERSION} échouée : ${errorText(error)}`);
  }
}

/**
 * Brings the database to the last version and the full schema. A database
 * whose schema is marked complete and unchanged since (see `readSchemaMark`)
 * needs nothing; an empty one is created at the last version in one
 * exchange; any other goes version by version with the repair steps
 * (`migrateStepByStep`). The schema is marked complete at the end. Fails as
 * `migrateStepByStep`.
 */
export async function runMigrations(db: DbAdapter, options: SchemaOptions): Promise<void> {
  const mark = await readSchemaMark(db);
  if (mark.complete) return;
  if (mark.empty) await createAtLastVersion(db);
  else await migrateStepByStep(db, options);
  await markSchemaComplete(db);
}
