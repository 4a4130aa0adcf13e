// The 45 migration scripts: script k is schema version k. Each runs through
// the adapter's script execution (one call per statement). Every statement is
// repeatable: tables and indexes are created only when missing, insertions
// ignore rows already there, and each fix-up no longer matches a row it has
// already changed.

import { DEFAULT_LOT_CATALOG, firstDisplayOrder, type BuiltInCatalogLot } from "../catalog/lotCatalog";
import { OPR_APPEND_ONLY_TRIGGERS_SQL, OPR_SCHEMA_SQL } from "./oprSchema";
import { MEDIA_SYNC_STATE_SQL, SYNC_STATE_QUEUE_SQL, SYNC_TOMBSTONES_SQL } from "./syncSchema";

/** The statement of a version whose script changes nothing. */
export const NO_OP_SCRIPT = "SELECT 1;";

function literal(text: string): string {
  return `'${text.replace(/'/g, "''")}'`;
}

const SCRIPT_1 = `CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  reference TEXT,
  address TEXT,
  postal_code TEXT,
  city TEXT,
  client_name TEXT,
  client_email TEXT,
  client_phone TEXT,
  project_owner TEXT,
  project_manager TEXT,
  description TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS companies (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  name TEXT NOT NULL,
  trade TEXT,
  contact_name TEXT,
  email TEXT,
  phone TEXT,
  address TEXT,
  notes TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS lots (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  company_id TEXT REFERENCES companies(id),
  number TEXT,
  name TEXT NOT NULL,
  display_order INTEGER NOT NULL DEFAULT 0,
  color TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS meetings (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  number INTEGER NOT NULL,
  title TEXT,
  meeting_date TEXT NOT NULL,
  next_meeting_date TEXT,
  next_meeting_time TEXT,
  status TEXT NOT NULL DEFAULT 'draft',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS meeting_attendees (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  company_id TEXT REFERENCES companies(id),
  name TEXT NOT NULL,
  role TEXT,
  email TEXT,
  phone TEXT,
  attendance_status TEXT NOT NULL DEFAULT 'present',
  current_meeting_convocation TEXT NOT NULL DEFAULT 'summoned',
  next_meeting_convocation TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS observations (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  lot_id TEXT,
  company_id TEXT,
  raw_text TEXT NOT NULL,
  formatted_text TEXT,
  status TEXT NOT NULL DEFAULT 'todo',
  priority TEXT NOT NULL DEFAULT 'normal',
  due_date TEXT,
  carried_from_observation_id TEXT,
  marked_done_at_meeting_id TEXT,
  pdf_strikethrough INTEGER NOT NULL DEFAULT 0,
  is_included_in_report INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS photos (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  meeting_id TEXT REFERENCES meetings(id),
  observation_id TEXT REFERENCES observations(id),
  local_uri TEXT NOT NULL,
  file_name TEXT NOT NULL,
  caption TEXT,
  is_included_in_report INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS reports (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  number INTEGER NOT NULL,
  title TEXT NOT NULL,
  local_pdf_uri TEXT NOT NULL,
  local_docx_uri TEXT,
  file_name TEXT NOT NULL,
  docx_file_name TEXT,
  generated_at TEXT NOT NULL,
  sent_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS app_settings (
  id TEXT PRIMARY KEY,
  ai_provider TEXT NOT NULL DEFAULT 'openai',
  ai_base_url TEXT,
  ai_model TEXT NOT NULL DEFAULT 'gpt-4o-mini',
  ai_default_tone TEXT NOT NULL DEFAULT 'professionnel',
  enable_ai_rewrite INTEGER NOT NULL DEFAULT 1,
  enable_ai_classification INTEGER NOT NULL DEFAULT 1,
  enable_ai_summary INTEGER NOT NULL DEFAULT 1,
  mail_sender_display_name TEXT,
  mail_default_to_json TEXT NOT NULL DEFAULT '[]',
  mail_default_cc_json TEXT NOT NULL DEFAULT '[]',
  mail_default_bcc_json TEXT NOT NULL DEFAULT '[]',
  mail_subject_template TEXT NOT NULL,
  mail_body_template TEXT NOT NULL,
  mail_signature TEXT NOT NULL DEFAULT '',
  mail_attach_pdf_by_default INTEGER NOT NULL DEFAULT 1,
  mail_ask_before_sending INTEGER NOT NULL DEFAULT 1,
  pdf_show_photos INTEGER NOT NULL DEFAULT 1,
  pdf_photos_per_page INTEGER NOT NULL DEFAULT 4,
  pdf_show_done_observations INTEGER NOT NULL DEFAULT 0,
  pdf_show_reported_observations INTEGER NOT NULL DEFAULT 1,
  ui_readability_mode INTEGER NOT NULL DEFAULT 0,
  pdf_footer_text TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_companies_project_id ON companies(project_id);
CREATE INDEX IF NOT EXISTS idx_lots_project_id ON lots(project_id);
CREATE INDEX IF NOT EXISTS idx_meetings_project_id ON meetings(project_id);
CREATE INDEX IF NOT EXISTS idx_observations_project_id ON observations(project_id);
CREATE INDEX IF NOT EXISTS idx_observations_meeting_id ON observations(meeting_id);
CREATE INDEX IF NOT EXISTS idx_photos_project_id ON photos(project_id);
CREATE INDEX IF NOT EXISTS idx_reports_project_id ON reports(project_id);
CREATE INDEX IF NOT EXISTS idx_reports_meeting_id ON reports(meeting_id);`;

const COMPANY_COLUMNS_V1 = "id, project_id, name, trade, contact_name, email, phone, address, notes, is_active, created_at, updated_at, deleted_at";

function insertCatalogEntry(entry: BuiltInCatalogLot, code: string, displayOrder: number): string {
  return `INSERT OR IGNORE INTO lot_catalog (id, code, name, category, display_order, created_at, updated_at) VALUES (${literal(entry.id)}, ${literal(code)}, ${literal(entry.name)}, ${literal(entry.category)}, ${displayOrder}, datetime('now'), datetime('now'));`;
}

const SCRIPT_2 = `CREATE TABLE IF NOT EXISTS companies_new (
  id TEXT PRIMARY KEY,
  project_id TEXT REFERENCES projects(id),
  name TEXT NOT NULL,
  trade TEXT,
  contact_name TEXT,
  email TEXT,
  phone TEXT,
  address TEXT,
  notes TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
INSERT INTO companies_new (${COMPANY_COLUMNS_V1}) SELECT ${COMPANY_COLUMNS_V1} FROM companies WHERE id NOT IN (SELECT id FROM companies_new);
DROP TABLE IF EXISTS companies;
ALTER TABLE companies_new RENAME TO companies;
CREATE TABLE IF NOT EXISTS lot_catalog (
  id TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT 'chantier',
  display_order INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS company_lots (
  company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  lot_catalog_id TEXT NOT NULL REFERENCES lot_catalog(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (company_id, lot_catalog_id)
);
CREATE INDEX IF NOT EXISTS idx_companies_project_id ON companies(project_id);
CREATE INDEX IF NOT EXISTS idx_company_lots_company_id ON company_lots(company_id);
CREATE INDEX IF NOT EXISTS idx_company_lots_lot_catalog_id ON company_lots(lot_catalog_id);
CREATE INDEX IF NOT EXISTS idx_lot_catalog_category ON lot_catalog(category);
${DEFAULT_LOT_CATALOG.filter((e) => e.firstCode !== null)
  .map((e) => insertCatalogEntry(e, e.firstCode!, firstDisplayOrder(e)))
  .join("\n")}`;

const SCRIPT_3 = `UPDATE meeting_attendees SET attendance_status = 'present' WHERE deleted_at IS NULL AND (attendance_status IS NULL OR attendance_status NOT IN ('present', 'absent', 'excused', 'summoned_next', 'not_summoned_next'));
CREATE INDEX IF NOT EXISTS idx_meeting_attendees_meeting_id ON meeting_attendees(meeting_id);`;

const SCRIPT_4 = `UPDATE meeting_attendees SET next_meeting_convocation = 'summoned', attendance_status = 'present' WHERE deleted_at IS NULL AND attendance_status = 'summoned_next';
UPDATE meeting_attendees SET next_meeting_convocation = 'not_summoned', attendance_status = 'present' WHERE deleted_at IS NULL AND attendance_status = 'not_summoned_next';
UPDATE meeting_attendees SET attendance_status = 'present' WHERE deleted_at IS NULL AND (attendance_status IS NULL OR attendance_status NOT IN ('present', 'absent', 'excused'));`;

const SCRIPT_5 = `UPDATE observations SET marked_done_at_meeting_id = meeting_id WHERE deleted_at IS NULL AND status = 'done' AND marked_done_at_meeting_id IS NULL;`;

const SCRIPT_15 = `UPDATE meeting_attendees SET current_meeting_convocation = 'not_summoned' WHERE deleted_at IS NULL AND attendance_status = 'not_summoned';
UPDATE meeting_attendees SET attendance_status = 'present' WHERE deleted_at IS NULL AND attendance_status = 'not_summoned';
UPDATE meeting_attendees SET current_meeting_convocation = 'summoned' WHERE current_meeting_convocation IS NULL OR current_meeting_convocation NOT IN ('summoned', 'not_summoned');`;

const MOVED_ENTRIES = DEFAULT_LOT_CATALOG.filter((e) => e.category === "chantier" && e.firstCode !== null && e.firstCode !== e.code).reverse();

const ECHAFAUDAGE = DEFAULT_LOT_CATALOG.find((e) => e.id === "lot_08_echafaudage")!;
const CSPS = DEFAULT_LOT_CATALOG.find((e) => e.id === "moe_csps")!;

function lotRenumberCase(column: "number" | "display_order"): string {
  const branches = MOVED_ENTRIES.map(
    (e) => `WHEN number = ${literal(e.firstCode!)} AND name = ${literal(e.name)} THEN ${column === "number" ? literal(e.code) : e.displayOrder}`,
  );
  return `CASE ${branches.join(" ")} ELSE ${column} END`;
}

const SCRIPT_17 = `${MOVED_ENTRIES.map(
  (e) => `UPDATE lot_catalog SET code = ${literal(e.code)}, display_order = ${e.displayOrder}, updated_at = datetime('now') WHERE id = ${literal(e.id)} AND code = ${literal(e.firstCode!)};`,
).join("\n")}
${insertCatalogEntry(ECHAFAUDAGE, ECHAFAUDAGE.code, ECHAFAUDAGE.displayOrder)}
UPDATE lots SET number = ${lotRenumberCase("number")}, display_order = ${lotRenumberCase("display_order")}, updated_at = datetime('now') WHERE deleted_at IS NULL;`;

const SCRIPT_18 = insertCatalogEntry(CSPS, CSPS.code, CSPS.displayOrder);

const SCRIPT_19 = `UPDATE meeting_attendees SET attendance_status = 'unspecified' WHERE deleted_at IS NULL AND current_meeting_convocation = 'not_summoned' AND attendance_status = 'absent';`;

const SCRIPT_23 = `UPDATE observations SET priority = 'normal', updated_at = datetime('now') WHERE deleted_at IS NULL AND status IN ('done', 'cancelled') AND priority IN ('urgent', 'blocking', 'last_warning');`;

const SCRIPT_26 = `UPDATE app_settings SET enable_ai_rewrite = 1, enable_ai_classification = 1, enable_ai_summary = 1, updated_at = datetime('now') WHERE enable_ai_rewrite != 1 OR enable_ai_classification != 1 OR enable_ai_summary != 1;`;

/** The observation sub-headings table and its index (version 26 step, script 29, native repair). */
export const OBSERVATION_SUBCATEGORIES_SQL = `CREATE TABLE IF NOT EXISTS observation_subcategories (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, lot_id TEXT, name TEXT NOT NULL, display_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT, FOREIGN KEY (project_id) REFERENCES projects(id));
CREATE INDEX IF NOT EXISTS idx_observation_subcategories_project_lot ON observation_subcategories(project_id, lot_id);`;

const SCRIPTS_BY_VERSION: Record<number, string> = {
  1: SCRIPT_1,
  2: SCRIPT_2,
  3: SCRIPT_3,
  4: SCRIPT_4,
  5: SCRIPT_5,
  15: SCRIPT_15,
  17: SCRIPT_17,
  18: SCRIPT_18,
  19: SCRIPT_19,
  20: SYNC_STATE_QUEUE_SQL,
  22: SYNC_TOMBSTONES_SQL,
  23: SCRIPT_23,
  26: SCRIPT_26,
  29: OBSERVATION_SUBCATEGORIES_SQL,
  39: MEDIA_SYNC_STATE_SQL,
  42: OPR_SCHEMA_SQL,
  45: OPR_APPEND_ONLY_TRIGGERS_SQL,
};

export const MIGRATION_SCRIPTS: readonly string[] = Array.from({ length: 45 }, (_, i) => SCRIPTS_BY_VERSION[i + 1] ?? NO_OP_SCRIPT);

/** Versions whose script re-creates a table that other tables reference. */
export const TABLE_REBUILD_VERSIONS: ReadonlySet<number> = new Set([2]);
