// Test stand-in of the host's two account-database commands
// (ensure_account_db_dirs, repair_sync_cloud_schema) on a connection of their
// own, as the host runs them; used until the harness serves the real ones.

import Database from "better-sqlite3";
import { existsSync, mkdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";

const COLUMN_ADDITIONS: ReadonlyArray<[string, string, string]> = [
  ["projects", "cover_photo_uri", "TEXT"],
  ["companies", "postal_code", "TEXT"],
  ["companies", "city", "TEXT"],
  ["meetings", "next_meeting_time", "TEXT"],
  ["meetings", "attendance_reviewed_at", "TEXT"],
  ["meeting_attendees", "next_meeting_convocation", "TEXT"],
  ["meeting_attendees", "current_meeting_convocation", "TEXT NOT NULL DEFAULT 'summoned'"],
  ["observations", "marked_done_at_meeting_id", "TEXT"],
  ["observations", "pdf_strikethrough", "INTEGER NOT NULL DEFAULT 0"],
  ["observations", "display_order", "INTEGER NOT NULL DEFAULT 0"],
  ["observations", "subcategory_id", "TEXT"],
  ["photos", "annotations_json", "TEXT"],
  ["photos", "annotated_local_uri", "TEXT"],
  ["photos", "report_display_size", "TEXT"],
  ["app_settings", "mail_body_is_html", "INTEGER NOT NULL DEFAULT 0"],
  ["app_settings", "pdf_header_logo_uri", "TEXT"],
  ["app_settings", "pdf_footer_extra_text", "TEXT"],
  ["app_settings", "pdf_photo_display_size", "TEXT NOT NULL DEFAULT 'medium'"],
  ["app_settings", "ui_readability_mode", "INTEGER NOT NULL DEFAULT 0"],
  ["app_settings", "pdf_show_reported_observations", "INTEGER NOT NULL DEFAULT 1"],
  ["reports", "local_docx_uri", "TEXT"],
  ["reports", "docx_file_name", "TEXT"],
];

const SYNC_TABLES = ["app_settings", "projects", "lot_catalog", "companies", "company_lots", "lots", "meetings", "meeting_attendees", "observations", "photos", "reports"];

const REBUILD_COLUMNS: ReadonlyArray<[string, string]> = [
  ["id", "id TEXT PRIMARY KEY"],
  ["project_id", "project_id TEXT NOT NULL"],
  ["meeting_id", "meeting_id TEXT"],
  ["lot_id", "lot_id TEXT"],
  ["company_id", "company_id TEXT"],
  ["subcategory_id", "subcategory_id TEXT"],
  ["raw_text", "raw_text TEXT NOT NULL"],
  ["formatted_text", "formatted_text TEXT"],
  ["status", "status TEXT NOT NULL DEFAULT 'todo'"],
  ["priority", "priority TEXT NOT NULL DEFAULT 'normal'"],
  ["due_date", "due_date TEXT"],
  ["carried_from_observation_id", "carried_from_observation_id TEXT"],
  ["marked_done_at_meeting_id", "marked_done_at_meeting_id TEXT"],
  ["pdf_strikethrough", "pdf_strikethrough INTEGER NOT NULL DEFAULT 0"],
  ["is_included_in_report", "is_included_in_report INTEGER NOT NULL DEFAULT 1"],
  ["display_order", "display_order INTEGER NOT NULL DEFAULT 0"],
  ["created_at", "created_at TEXT NOT NULL"],
  ["updated_at", "updated_at TEXT NOT NULL"],
  ["deleted_at", "deleted_at TEXT"],
  ["server_id", "server_id TEXT"],
  ["cloud_version", "cloud_version INTEGER NOT NULL DEFAULT 0"],
];

const SUBCATEGORY_SQL = `CREATE TABLE IF NOT EXISTS observation_subcategories (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, lot_id TEXT, name TEXT NOT NULL, display_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT, FOREIGN KEY (project_id) REFERENCES projects(id));
CREATE INDEX IF NOT EXISTS idx_observation_subcategories_project_lot ON observation_subcategories(project_id, lot_id);`;

const SYNC_TABLES_SQL = `CREATE TABLE IF NOT EXISTS sync_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sync_queue (id TEXT PRIMARY KEY NOT NULL, entity TEXT NOT NULL, entity_id TEXT NOT NULL, operation TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_queue_entity ON sync_queue(entity, entity_id);
CREATE TABLE IF NOT EXISTS sync_tombstones (entity TEXT NOT NULL, local_id TEXT NOT NULL, server_id TEXT, created_at TEXT NOT NULL, PRIMARY KEY (entity, local_id));`;

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function tableExists(db: Database.Database, name: string): boolean {
  return db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1;").get(name) !== undefined;
}

function addColumnIfMissing(db: Database.Database, table: string, column: string, definition: string): void {
  try {
    db.exec(`ALTER TABLE "${table}" ADD COLUMN "${column}" ${definition};`);
  } catch (error) {
    if (!message(error).toLowerCase().includes("duplicate column")) throw error;
  }
}

/**
 * The orphan cleaning runs on the working table, after the copy: on the old
 * table, whose meeting_id is still NOT NULL, setting NULL always fails.
 */
function rebuildObservationsIfNeeded(db: Database.Database): void {
  if (!tableExists(db, "observations")) return;
  const info = db.prepare(`SELECT name, "notnull" FROM pragma_table_info('observations');`).all() as { name: string; notnull: number }[];
  if (!info.some((row) => row.name === "meeting_id" && row.notnull !== 0)) return;
  const names = new Set((db.prepare("SELECT name FROM pragma_table_info('observations') ORDER BY cid;").all() as { name: string }[]).map((r) => r.name));
  const kept = REBUILD_COLUMNS.filter(([name]) => names.has(name));
  const definitions = kept.map(([, definition]) => definition).join(",\n          ");
  const list = kept.map(([name]) => `"${name}"`).join(", ");
  db.exec(`DROP TABLE IF EXISTS observations_meeting_nullable;
CREATE TABLE observations_meeting_nullable (
          ${definitions},
          FOREIGN KEY (project_id) REFERENCES projects(id),
          FOREIGN KEY (meeting_id) REFERENCES meetings(id));
INSERT INTO observations_meeting_nullable (${list}) SELECT ${list} FROM observations;
UPDATE observations_meeting_nullable SET meeting_id = NULL WHERE meeting_id IS NOT NULL AND TRIM(meeting_id) != '' AND meeting_id NOT IN (SELECT id FROM meetings);
DROP TABLE observations;
ALTER TABLE observations_meeting_nullable RENAME TO observations;
CREATE INDEX IF NOT EXISTS idx_observations_project_id ON observations(project_id);
CREATE INDEX IF NOT EXISTS idx_observations_meeting_id ON observations(meeting_id);`);
}

/** repair_sync_cloud_schema on an existing file; "skip:new:" + path when it is missing. Throws the error text. */
export function repairSyncCloudSchema(configDir: string, relativeDbPath: string): string {
  const path = join(configDir, relativeDbPath);
  mkdirSync(dirname(path), { recursive: true });
  if (!existsSync(path) || !statSync(path).isFile()) return `skip:new:${path}`;
  const db = new Database(path, { fileMustExist: true, timeout: 5000 });
  try {
    try {
      db.pragma("journal_mode = DELETE");
    } catch {
      // Refused while the user interface holds the file in WAL mode.
    }
    db.exec("PRAGMA foreign_keys = OFF;");
    const hasObservations = tableExists(db, "observations");
    if (tableExists(db, "observations_meeting_nullable")) {
      if (hasObservations) db.exec("DROP TABLE IF EXISTS observations_meeting_nullable;");
      else
        db.exec(`ALTER TABLE observations_meeting_nullable RENAME TO observations;
CREATE INDEX IF NOT EXISTS idx_observations_project_id ON observations(project_id);
CREATE INDEX IF NOT EXISTS idx_observations_meeting_id ON observations(meeting_id);`);
    }
    rebuildObservationsIfNeeded(db);
    db.exec("PRAGMA foreign_keys = ON;");
    db.exec("BEGIN IMMEDIATE;");
    try {
      for (const [table, column, definition] of COLUMN_ADDITIONS) {
        if (tableExists(db, table)) addColumnIfMissing(db, table, column, definition);
      }
      db.exec(SUBCATEGORY_SQL);
      for (const table of SYNC_TABLES) {
        if (!tableExists(db, table)) continue;
        addColumnIfMissing(db, table, "server_id", "TEXT");
        addColumnIfMissing(db, table, "cloud_version", "INTEGER NOT NULL DEFAULT 0");
      }
      db.exec(SYNC_TABLES_SQL);
      db.exec("COMMIT;");
    } catch (error) {
      try {
        db.exec("ROLLBACK;");
      } catch {
        // The failure of the step is the one answered.
      }
      throw error;
    }
    try {
      db.pragma("journal_mode = WAL");
    } catch {
      // Ignored as by the host.
    }
    return path;
  } catch (error) {
    throw message(error);
  } finally {
    db.close();
  }
}

/** ensure_account_db_dirs: creates the parent folder of the database file; answers its absolute path. */
export function ensureAccountDbDirs(configDir: string, relativeDbPath: string): string {
  const path = join(configDir, relativeDbPath);
  mkdirSync(dirname(path), { recursive: true });
  return path;
}
