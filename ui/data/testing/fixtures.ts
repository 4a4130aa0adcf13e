// Account database files of older versions, written directly on the file as
// the program of that time left them.

import { MIGRATION_SCRIPTS } from "../schema/migrationScripts";
import type { SqlConnection } from "../../platform/sql";
import { withDatabaseFile } from "./harnessSql";

const T = "2024-01-01T10:00:00.000Z";

/** A version-1 database with rows in every table, old attendance values and observation references. */
export function writeVersion1Fixture(path: string, options: { bookkeeping?: boolean } = {}): Promise<void> {
  return withDatabaseFile(path, (db) => writeVersion1FixtureOn(db, options));
}

/** `writeVersion1Fixture` on an opened connection (left open). */
export async function writeVersion1FixtureOn(db: SqlConnection, options: { bookkeeping?: boolean } = {}): Promise<void> {
  await db.execute("PRAGMA foreign_keys = OFF;");
  await db.execute(MIGRATION_SCRIPTS[0]);
  if (options.bookkeeping !== false) {
    await db.execute("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at TEXT NOT NULL);");
    await db.execute(`INSERT INTO schema_migrations VALUES (1, '${T}');`);
  }
  await db.execute(`
INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Groupe scolaire', '${T}', '${T}');
INSERT INTO companies (id, project_id, name, created_at, updated_at) VALUES ('c1', 'p1', 'Maçonnerie Martin', '${T}', '${T}');
INSERT INTO companies (id, project_id, name, created_at, updated_at, deleted_at) VALUES ('c2', 'p1', 'Ancienne', '${T}', '${T}', '${T}');
INSERT INTO lots (id, project_id, company_id, number, name, display_order, created_at, updated_at) VALUES
  ('l1', 'p1', 'c1', '08', 'Traitement des façades', 8, '${T}', '${T}'),
  ('l2', 'p1', NULL, '08', 'Traitement des facades', 8, '${T}', '${T}'),
  ('l4', 'p1', 'c1', '03', 'GO / Maçonnerie', 3, '${T}', '${T}');
INSERT INTO lots (id, project_id, number, name, display_order, created_at, updated_at, deleted_at) VALUES ('l3', 'p1', '19', 'Pisciniste', 19, '${T}', '${T}', '${T}');
INSERT INTO meetings (id, project_id, number, meeting_date, created_at, updated_at) VALUES
  ('m1', 'p1', 1, '2024-01-08', '${T}', '${T}'),
  ('m2', 'p1', 2, '2024-01-15', '${T}', '${T}');
INSERT INTO meeting_attendees (id, meeting_id, company_id, name, attendance_status, created_at, updated_at) VALUES
  ('a1', 'm1', 'c1', 'Martin', 'summoned_next', '${T}', '${T}'),
  ('a2', 'm1', NULL, 'Durand', 'not_summoned_next', '${T}', '${T}'),
  ('a3', 'm1', NULL, 'Petit', 'not_summoned', '${T}', '${T}'),
  ('a4', 'm1', NULL, 'Leroy', 'absent', '${T}', '${T}'),
  ('a6', 'm2', NULL, 'Moreau', 'excused', '${T}', '${T}');
INSERT INTO meeting_attendees (id, meeting_id, name, attendance_status, current_meeting_convocation, created_at, updated_at, deleted_at) VALUES
  ('a5', 'm1', 'Supprimé', 'weird', 'bogus', '${T}', '${T}', '${T}');
INSERT INTO observations (id, project_id, meeting_id, raw_text, status, priority, created_at, updated_at) VALUES
  ('o1', 'p1', 'm1', 'Fissure reprise', 'done', 'urgent', '${T}', '${T}'),
  ('o2', 'p1', 'm1', 'Garde-corps', 'todo', 'blocking', '${T}', '${T}'),
  ('o3', 'p1', 'ghost', 'Réunion disparue', 'todo', 'normal', '${T}', '${T}'),
  ('o4', 'p1', '  ', 'Sans réunion', 'todo', 'normal', '${T}', '${T}');
INSERT INTO observations (id, project_id, meeting_id, raw_text, status, created_at, updated_at, deleted_at) VALUES ('o5', 'p1', 'm2', 'Supprimée', 'done', '${T}', '${T}', '${T}');
INSERT INTO photos (id, project_id, meeting_id, observation_id, local_uri, file_name, created_at, updated_at) VALUES
  ('ph1', 'p1', 'm1', 'o1', 'photos/o1.jpg', 'o1.jpg', '${T}', '${T}');
INSERT INTO reports (id, project_id, meeting_id, number, title, local_pdf_uri, file_name, generated_at, created_at, updated_at) VALUES
  ('r1', 'p1', 'm1', 1, 'CR 1', 'reports/r1.pdf', 'r1.pdf', '${T}', '${T}', '${T}');
INSERT INTO app_settings (id, enable_ai_summary, mail_subject_template, mail_body_template, created_at, updated_at) VALUES
  ('default', 0, 'Compte rendu de chantier n°{{meetingNumber}} - {{projectName}}', 'Bonjour, Veuillez trouver ci-joint le compte rendu.', '${T}', '${T}');
`);
}

/** Row counts of the tables that a fixture fills. */
export function countRows(path: string, tables: string[]): Promise<Record<string, number>> {
  return withDatabaseFile(path, async (db) => {
    const counts: Record<string, number> = {};
    for (const t of tables) counts[t] = (await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM "${t}"`))[0].n;
    return counts;
  });
}

export const FIXTURE_TABLES = ["projects", "companies", "lots", "meetings", "meeting_attendees", "observations", "photos", "reports", "app_settings"];
