import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DbAdapter } from "../db/dbAdapter";
import { MIGRATION_SCRIPTS } from "./migrationScripts";
import { OPR_APPEND_ONLY_TRIGGERS_SQL, OPR_SCHEMA_SQL } from "./oprSchema";
import { listTableColumns } from "./schemaColumns";
import { ensureOprSchema } from "./schemaRepair";
import { SYNC_STATE_QUEUE_SQL } from "./syncSchema";
import { openTestDb, type TestDb } from "../testing/testDb";

let t: TestDb;
let db: DbAdapter;
const T = "2024-01-01T00:00:00.000Z";

beforeEach(async () => {
  t = await openTestDb();
  db = t.adapter;
  await db.execAsync("PRAGMA foreign_keys = ON;");
  await db.execAsync(MIGRATION_SCRIPTS[0]);
  await db.execAsync(SYNC_STATE_QUEUE_SQL);
  await db.execAsync(OPR_SCHEMA_SQL);
  await db.execAsync(OPR_APPEND_ONLY_TRIGGERS_SQL);
  await db.execAsync(`INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'P', '${T}', '${T}'), ('p2', 'Q', '${T}', '${T}');
INSERT INTO companies (id, project_id, name, created_at, updated_at) VALUES ('c1', 'p1', 'C', '${T}', '${T}');
INSERT INTO opr_sessions (id, project_id, sequence, reference, created_at, updated_at) VALUES ('s1', 'p1', 1, 'OPR-1', '${T}', '${T}');
INSERT INTO opr_observations (id, session_id, sequence, title, nature, created_at, updated_at) VALUES ('r1', 's1', 1, 'Réserve', 'defect', '${T}', '${T}');
INSERT INTO opr_observation_events (id, command_id, base_version, observation_id, event_type, occurred_at, created_at, updated_at) VALUES ('e1', 'cmd1', 0, 'r1', 'created', '${T}', '${T}', '${T}');
INSERT INTO opr_documents (id, session_id, document_type, title, created_at, updated_at) VALUES ('d1', 's1', 'pv_opr', 'PV', '${T}', '${T}');
INSERT INTO opr_document_versions (id, document_id, version_number, local_uri, file_name, generated_at, created_at, updated_at) VALUES ('v1', 'd1', 1, '', 'pv.pdf', '${T}', '${T}', '${T}');
INSERT INTO opr_deliveries (id, document_version_id, prepared_at, created_at, updated_at) VALUES ('dl1', 'v1', '${T}', '${T}', '${T}');
INSERT INTO opr_signatures (id, document_version_id, kind, signer_name, created_at, updated_at) VALUES ('sg1', 'v1', 'drawn', 'Martin', '${T}', '${T}');`);
});

afterEach(() => t.dispose());

const refused = (sql: string, message: RegExp | string) => expect(db.execAsync(sql)).rejects.toMatch(message);
const accepted = (sql: string) => expect(db.execAsync(sql)).resolves.toBeUndefined();

describe("constraints of the inspection tables", () => {
  it("keeps location names unique among a session's top-level places and siblings only", async () => {
    await accepted(`INSERT INTO opr_locations (id, session_id, name, created_at, updated_at) VALUES ('L1', 's1', 'Hall', '${T}', '${T}');`);
    await refused(`INSERT INTO opr_locations (id, session_id, name, created_at, updated_at) VALUES ('L2', 's1', 'Hall', '${T}', '${T}');`, /UNIQUE constraint failed/);
    await accepted(`INSERT INTO opr_locations (id, session_id, parent_id, name, created_at, updated_at) VALUES ('L3', 's1', 'L1', 'Hall', '${T}', '${T}');`);
  });

  it.each([
    ["a session with sequence 0", `INSERT INTO opr_sessions (id, project_id, sequence, reference, created_at, updated_at) VALUES ('s9', 'p2', 0, 'X', '${T}', '${T}')`, /CHECK constraint failed/],
    ["a second session of one project with the same sequence", `INSERT INTO opr_sessions (id, project_id, sequence, reference, created_at, updated_at) VALUES ('s9', 'p1', 1, 'X', '${T}', '${T}')`, /UNIQUE constraint failed/],
    ["a reference already held", `INSERT INTO opr_sessions (id, project_id, sequence, reference, created_at, updated_at) VALUES ('s9', 'p2', 1, 'OPR-1', '${T}', '${T}')`, /UNIQUE constraint failed/],
    ["a company document without its company", `INSERT INTO opr_documents (id, session_id, document_type, scope, title, created_at, updated_at) VALUES ('d9', 's1', 'pv_opr', 'company', 'T', '${T}', '${T}')`, /CHECK constraint failed/],
    ["a version numbered 0", `INSERT INTO opr_document_versions (id, document_id, version_number, local_uri, file_name, generated_at, created_at, updated_at) VALUES ('v9', 'd1', 0, '', 'f', '${T}', '${T}', '${T}')`, /CHECK constraint failed/],
    ["a second version 1 of a document", `INSERT INTO opr_document_versions (id, document_id, version_number, local_uri, file_name, generated_at, created_at, updated_at) VALUES ('v9', 'd1', 1, '', 'f', '${T}', '${T}', '${T}')`, /UNIQUE constraint failed/],
    ["an event with base_version -1", `INSERT INTO opr_observation_events (id, command_id, base_version, observation_id, event_type, occurred_at, created_at, updated_at) VALUES ('e9', 'cmd9', -1, 'r1', 'created', '${T}', '${T}', '${T}')`, /CHECK constraint failed/],
    ["a reused command id", `INSERT INTO opr_observation_events (id, command_id, base_version, observation_id, event_type, occurred_at, created_at, updated_at) VALUES ('e9', 'cmd1', 0, 'r1', 'created', '${T}', '${T}', '${T}')`, /UNIQUE constraint failed/],
    ["a negative size", `INSERT INTO opr_media (id, session_id, local_uri, file_name, size_bytes, created_at, updated_at) VALUES ('m9', 's1', 'u', 'f', -1, '${T}', '${T}')`, /CHECK constraint failed/],
    ["an unknown reception proposal", `UPDATE opr_sessions SET reception_proposal = 'maybe' WHERE id = 's1'`, /CHECK constraint failed/],
    ["a second queued change of one record", `INSERT INTO sync_queue (id, entity, entity_id, operation, created_at) VALUES ('q1', 'project', 'p1', 'upsert', '${T}'), ('q2', 'project', 'p1', 'delete', '${T}')`, /UNIQUE constraint failed/],
  ])("refuses %s", async (_name, sql, message) => {
    await refused(sql, message);
  });

  it("accepts a global document naming a company, a NULL size and a NULL proposal", async () => {
    await accepted(`INSERT INTO opr_documents (id, session_id, company_id, document_type, title, created_at, updated_at) VALUES ('d2', 's1', 'c1', 'pv_opr', 'T', '${T}', '${T}');`);
    await accepted(`INSERT INTO opr_media (id, session_id, local_uri, file_name, size_bytes, created_at, updated_at) VALUES ('m1', 's1', 'u', 'f', NULL, '${T}', '${T}');`);
    await accepted("UPDATE opr_sessions SET reception_proposal = NULL WHERE id = 's1';");
  });
});

describe("append-only tables", () => {
  it.each([
    ["UPDATE opr_observation_events SET comment = comment WHERE id = 'e1'", "opr_observation_events est append-only"],
    ["UPDATE opr_deliveries SET status = 'prepared' WHERE id = 'dl1'", "opr_deliveries est append-only"],
    ["UPDATE opr_document_versions SET file_name = 'x' WHERE id = 'v1'", "opr_document_versions est append-only"],
    ["UPDATE opr_signatures SET media_id = NULL WHERE id = 'sg1'", "opr_signatures est append-only"],
    ["DELETE FROM opr_observation_events", "opr_observation_events est append-only"],
    ["DELETE FROM opr_document_versions WHERE id = 'v1'", "opr_document_versions est append-only"],
    ["DELETE FROM opr_deliveries", "opr_deliveries est append-only"],
    ["DELETE FROM opr_signatures", "opr_signatures est append-only"],
  ])("refuses %j", async (sql, message) => {
    await refused(sql, message);
  });

  it("lets the sync columns change and a DELETE that matches nothing pass", async () => {
    await accepted(`UPDATE opr_observation_events SET server_id = 'srv', cloud_version = 3, updated_at = '${T}' WHERE id = 'e1';`);
    await accepted("UPDATE opr_deliveries SET server_id = 'srv', cloud_version = 1 WHERE id = 'dl1';");
    await accepted("DELETE FROM opr_signatures WHERE id = 'absent';");
  });

  it.each([
    ["opr_document_versions", "v1"],
    ["opr_signatures", "sg1"],
  ])("sets the local_uri of %s once, then only to the same value", async (table, id) => {
    await accepted(`UPDATE ${table} SET local_uri = 'a.pdf' WHERE id = '${id}';`);
    await accepted(`UPDATE ${table} SET local_uri = 'a.pdf' WHERE id = '${id}';`);
    await refused(`UPDATE ${table} SET local_uri = 'b.pdf' WHERE id = '${id}';`, `${table} est append-only`);
  });

  it("is made complete again by the OPR step: missing trigger and index back, later columns added", async () => {
    await db.execAsync("DROP TRIGGER trg_opr_signatures_no_delete; DROP INDEX idx_opr_media_observation;");
    await db.execAsync("PRAGMA foreign_keys = OFF; ALTER TABLE opr_signatures DROP COLUMN actor_role; PRAGMA foreign_keys = ON;");
    await ensureOprSchema(db);
    expect(await db.getAllAsync("SELECT name FROM sqlite_master WHERE name IN ('trg_opr_signatures_no_delete', 'idx_opr_media_observation') ORDER BY name")).toEqual([
      { name: "idx_opr_media_observation" },
      { name: "trg_opr_signatures_no_delete" },
    ]);
    expect(await listTableColumns(db, "opr_signatures")).toContain("actor_role");
    await refused("DELETE FROM opr_signatures", "opr_signatures est append-only");
  });

  it("changes nothing when the scripts run again", async () => {
    const before = await db.getAllAsync("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    await db.execAsync(OPR_SCHEMA_SQL);
    await db.execAsync(OPR_APPEND_ONLY_TRIGGERS_SQL);
    expect(await db.getAllAsync("SELECT type, name, sql FROM sqlite_master ORDER BY name")).toEqual(before);
  });
});
