import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { bindAccountDb, getDb, unbindAccountDb } from "../account/accountDb";
import { accountDbRelativePath } from "../account/accountPaths";
import { setDataHost } from "../db/dataHost";
import type { DbAdapter } from "../db/dbAdapter";
import { splitSqlScript } from "../db/sqlText";
import { DEFAULT_MAIL_BODY_TEMPLATE, DEFAULT_MAIL_SUBJECT_TEMPLATE } from "../rules/mailTemplates";
import { MIGRATION_SCRIPTS } from "./migrationScripts";
import { runVersionStep } from "./migrations";
import { EXPECTED_TABLES } from "../testing/expectedSchema";
import { countRows, FIXTURE_TABLES, writeVersion1Fixture } from "../testing/fixtures";
import { useHarnessDataHostPerTest, type HarnessDataHost } from "../testing/harnessDataHost";
import { withDatabaseFile } from "../testing/harnessSql";
import { columnNotNull, dumpRows, dumpSchema } from "../testing/schemaDump";
import { openTestDb, type TestDb } from "../testing/testDb";

let host: HarnessDataHost;
const USER = "7";
const dbFile = () => join(host.root, accountDbRelativePath(USER));
useHarnessDataHostPerTest((installed) => (host = installed));

async function rows<T>(sql: string): Promise<T[]> {
  return (await getDb()).getAllAsync<T>(sql);
}

describe("a populated version-1 database", () => {
  it("migrates to 45 and the full layout without losing a row", async () => {
    await writeVersion1Fixture(dbFile());
    const before = await countRows(dbFile(), FIXTURE_TABLES);
    await bindAccountDb(USER);
    expect(await countRows(dbFile(), FIXTURE_TABLES)).toEqual(before);
    const versions = await rows<{ n: number; max: number }>("SELECT COUNT(*) AS n, MAX(version) AS max FROM schema_migrations");
    expect(versions).toEqual([{ n: 45, max: 45 }]);
    const schema = await dumpSchema(dbFile());
    for (const [table, columns] of Object.entries(EXPECTED_TABLES)) expect([table, [...schema.tables[table]].sort()]).toEqual([table, [...columns].sort()]);
    expect(await columnNotNull(dbFile(), "companies", "project_id")).toBe(false);
    expect(await columnNotNull(dbFile(), "observations", "meeting_id")).toBe(false);
    expect(await rows("SELECT COUNT(*) AS n FROM lot_catalog")).toEqual([{ n: 30 }]);
  });

  it("applies each data fix-up to the rows it names and no other", async () => {
    await writeVersion1Fixture(dbFile());
    await bindAccountDb(USER);
    expect(await rows("SELECT id, attendance_status AS a, current_meeting_convocation AS c, next_meeting_convocation AS nx FROM meeting_attendees ORDER BY id")).toEqual([
      { id: "a1", a: "present", c: "summoned", nx: "summoned" },
      { id: "a2", a: "present", c: "summoned", nx: "not_summoned" },
      { id: "a3", a: "present", c: "summoned", nx: null },
      { id: "a4", a: "absent", c: "summoned", nx: null },
      { id: "a5", a: "weird", c: "summoned", nx: null },
      { id: "a6", a: "excused", c: "summoned", nx: null },
    ]);
    expect(await rows("SELECT id, meeting_id, marked_done_at_meeting_id AS done_at, priority FROM observations ORDER BY id")).toEqual([
      { id: "o1", meeting_id: "m1", done_at: "m1", priority: "normal" },
      { id: "o2", meeting_id: "m1", done_at: null, priority: "blocking" },
      { id: "o3", meeting_id: null, done_at: null, priority: "normal" },
      { id: "o4", meeting_id: "  ", done_at: null, priority: "normal" },
      { id: "o5", meeting_id: "m2", done_at: null, priority: "normal" },
    ]);
    const lots = await rows<{ id: string; number: string; display_order: number; updated_at: string }>("SELECT id, number, display_order, updated_at FROM lots ORDER BY id");
    expect(lots.map(({ id, number, display_order }) => ({ id, number, display_order }))).toEqual([
      { id: "l1", number: "09", display_order: 9 },
      { id: "l2", number: "08", display_order: 8 },
      { id: "l3", number: "19", display_order: 19 },
      { id: "l4", number: "03", display_order: 3 },
    ]);
    expect(lots.map((l) => l.updated_at !== "2024-01-01T10:00:00.000Z")).toEqual([true, true, false, true]);
    const settings = await rows("SELECT mail_subject_template AS s, mail_body_template AS b, enable_ai_summary AS ai FROM app_settings");
    expect(settings).toEqual([{ s: DEFAULT_MAIL_SUBJECT_TEMPLATE, b: DEFAULT_MAIL_BODY_TEMPLATE, ai: 1 }]);
    expect(await rows("SELECT id, code FROM lot_catalog WHERE id IN ('lot_08_traitement_facades', 'lot_19_pisciniste', 'lot_08_echafaudage') ORDER BY id")).toEqual([
      { id: "lot_08_echafaudage", code: "08" },
      { id: "lot_08_traitement_facades", code: "09" },
      { id: "lot_19_pisciniste", code: "20" },
    ]);
  });

  it("leaves a second open with nothing to change", async () => {
    await writeVersion1Fixture(dbFile());
    await bindAccountDb(USER);
    await unbindAccountDb();
    const schema = await dumpSchema(dbFile());
    const data = await dumpRows(dbFile());
    await bindAccountDb(USER);
    await unbindAccountDb();
    expect(await dumpSchema(dbFile())).toEqual(schema);
    expect(await dumpRows(dbFile())).toEqual(data);
  });
});

describe("calls to the SQL service", () => {
  it("sends each version's script, record and COMMIT together, a version without a step in one exchange, and hands the database out fully flushing", async () => {
    const batches: string[][] = [];
    setDataHost({
      ...host,
      openSql: async (connectionText) => {
        const connection = await host.openSql(connectionText);
        return { ...connection, executeBatch: (queries: string[]) => (batches.push(queries), connection.executeBatch!(queries)) };
      },
    });
    // Not empty (an empty one is created at the last version at once): every version runs.
    await withDatabaseFile(dbFile(), (db) => db.execute("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at TEXT NOT NULL);", []));
    await bindAccountDb(USER);
    const recordOf = (version: number) => batches.find((b) => b.some((q) => q.startsWith(`INSERT INTO schema_migrations (version, applied_at) VALUES (${version},`)));
    for (let version = 1; version <= 45; version++) expect(recordOf(version)?.at(-1), `version ${version}`).toBe("COMMIT");
    expect(await (await getDb()).getFirstAsync("PRAGMA synchronous")).toEqual({ synchronous: 2 });
    expect(recordOf(3)).toEqual(["BEGIN TRANSACTION", ...splitSqlScript(MIGRATION_SCRIPTS[2]), expect.stringMatching(/VALUES \(3,/), "COMMIT"]);
  });
});

describe("other histories", () => {
  it("records version 1 without its script when the base tables exist without bookkeeping", async () => {
    await writeVersion1Fixture(dbFile(), { bookkeeping: false });
    const before = await countRows(dbFile(), FIXTURE_TABLES);
    await bindAccountDb(USER);
    expect(await countRows(dbFile(), FIXTURE_TABLES)).toEqual(before);
    expect(await rows("SELECT COUNT(*) AS n FROM schema_migrations")).toEqual([{ n: 45 }]);
  });

  it("reports a failing version, keeps the files and the rows, and resumes there on the next open", async () => {
    await writeVersion1Fixture(dbFile());
    await withDatabaseFile(dbFile(), (blocker) =>
      blocker.execute("CREATE TABLE lot_catalog (id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL, created_at TEXT, updated_at TEXT);"),
    );
    const before = await countRows(dbFile(), FIXTURE_TABLES);
    await expect(bindAccountDb(USER)).rejects.toThrow(/^Migration SQLite 2\/45 échouée : .*no such column: category/);
    expect(await countRows(dbFile(), FIXTURE_TABLES)).toEqual(before);
    expect(await columnNotNull(dbFile(), "companies", "project_id")).toBe(true);
    await expect(getDb()).rejects.toThrow(/Migration SQLite 2\/45/);
    await withDatabaseFile(dbFile(), async (fix) => {
      await fix.execute("DROP TABLE lot_catalog;");
      expect((await fix.select<{ v: number }>("SELECT MAX(version) AS v FROM schema_migrations"))[0].v).toBe(1);
    });
    const db = await getDb();
    expect(await db.getFirstAsync("SELECT MAX(version) AS v FROM schema_migrations")).toEqual({ v: 45 });
    expect(await countRows(dbFile(), FIXTURE_TABLES)).toEqual(before);
  });

  it("gives back a companies table left half re-created and refuses any other half-built database", async () => {
    await writeVersion1Fixture(dbFile());
    await withDatabaseFile(dbFile(), (broken) => broken.execute("PRAGMA foreign_keys = OFF; CREATE TABLE companies_new AS SELECT * FROM companies; DROP TABLE companies;"));
    await bindAccountDb(USER);
    expect(await rows("SELECT id FROM companies ORDER BY id")).toEqual([{ id: "c1" }, { id: "c2" }]);
    await unbindAccountDb();
    await withDatabaseFile(dbFile(), (gone) => gone.execute("PRAGMA foreign_keys = OFF; ALTER TABLE meetings RENAME TO meetings_kept;"));
    const kept = await countRows(dbFile(), ["meetings_kept", "observations", "companies"]);
    await expect(bindAccountDb(USER)).rejects.toThrow(/Migration SQLite impossible : la table meetings manque/);
    expect(await countRows(dbFile(), ["meetings_kept", "observations", "companies"])).toEqual(kept);
    expect(kept.meetings_kept).toBe(2);
  });
});

describe("programmatic steps", () => {
  let t: TestDb;
  beforeEach(async () => {
    t = await openTestDb();
  });
  afterEach(() => t.dispose());
  const options = { relativeDbPath: "" };

  it("numbers each meeting's live observations from 0, latest updated first, ties by greater id", async () => {
    const db: DbAdapter = t.adapter;
    await db.execAsync("CREATE TABLE observations (id TEXT PRIMARY KEY, meeting_id TEXT, created_at TEXT, updated_at TEXT, deleted_at TEXT);");
    await db.execAsync(`INSERT INTO observations VALUES
      ('a', 'm1', '1', '1', NULL), ('b', 'm1', '1', '3', NULL), ('c', 'm1', '2', '2', NULL), ('d', 'm1', '2', '2', NULL),
      ('e', 'm1', '9', '9', 'x'), ('f', NULL, '1', '1', NULL), ('g', 'm2', '1', '1', NULL);`);
    await runVersionStep(db, 25, options);
    expect(await db.getAllAsync("SELECT id, display_order AS o FROM observations ORDER BY id")).toEqual([
      { id: "a", o: 3 },
      { id: "b", o: 0 },
      { id: "c", o: 2 },
      { id: "d", o: 1 },
      { id: "e", o: 0 },
      { id: "f", o: 0 },
      { id: "g", o: 0 },
    ]);
    await db.execAsync("UPDATE observations SET display_order = 7 WHERE id = 'a';");
    await runVersionStep(db, 25, options);
    expect(await db.getFirstAsync("SELECT display_order AS o FROM observations WHERE id = 'a'")).toEqual({ o: 7 });
  });

  it("moves only the catalogue codes still as first given, and adds Echafaudage only where 08 is free", async () => {
    const db = t.adapter;
    await db.execAsync(MIGRATION_SCRIPTS[0]);
    await db.execAsync(MIGRATION_SCRIPTS[1]);
    await db.execAsync(`UPDATE lot_catalog SET code = '8B' WHERE id = 'lot_08_traitement_facades';
UPDATE lot_catalog SET code = 'PEINT', display_order = 40 WHERE id = 'lot_16_peinture_interieure';
INSERT INTO lot_catalog (id, code, name, created_at, updated_at) VALUES ('perso', '08', 'Mon lot', 't', 't');`);
    await db.execAsync(MIGRATION_SCRIPTS[16]);
    await db.execAsync(MIGRATION_SCRIPTS[16]);
    const codes = await db.getAllAsync<{ id: string; code: string; display_order: number }>(
      "SELECT id, code, display_order FROM lot_catalog WHERE id IN ('lot_08_traitement_facades', 'lot_09_platrerie_isolation', 'lot_16_peinture_interieure', 'lot_19_pisciniste', 'lot_08_echafaudage', 'perso') ORDER BY id",
    );
    expect(codes).toEqual([
      { id: "lot_08_traitement_facades", code: "8B", display_order: 8 },
      { id: "lot_09_platrerie_isolation", code: "10", display_order: 10 },
      { id: "lot_16_peinture_interieure", code: "PEINT", display_order: 40 },
      { id: "lot_19_pisciniste", code: "20", display_order: 20 },
      { id: "perso", code: "08", display_order: 0 },
    ]);
  });

  it.each([
    [10, "Bonjour, Veuillez trouver ci-joint le CR.", "mail_body_template", DEFAULT_MAIL_BODY_TEMPLATE],
    [10, "Veuillez trouver ci-joint {{nextMeetingInfo}}", "mail_body_template", "Veuillez trouver ci-joint {{nextMeetingInfo}}"],
    [10, "Mon texte", "mail_body_template", "Mon texte"],
    [11, "Compte rendu de chantier n°{{meetingNumber}} - {{projectName}}", "mail_subject_template", DEFAULT_MAIL_SUBJECT_TEMPLATE],
    [11, "Compte rendu de chantier n°{{meetingNumber}} - {{projectName}} !", "mail_subject_template", "Compte rendu de chantier n°{{meetingNumber}} - {{projectName}} !"],
    [12, "{{meetingTitle}} - Compte rendu n°{{meetingNumber}}", "mail_subject_template", DEFAULT_MAIL_SUBJECT_TEMPLATE],
  ])("settings step %i changes only the former default (%j)", async (version, stored, column, expected) => {
    const db = t.adapter;
    await db.execAsync("CREATE TABLE app_settings (id TEXT PRIMARY KEY, mail_subject_template TEXT, mail_body_template TEXT, updated_at TEXT);");
    await db.runAsync(`INSERT INTO app_settings (id, ${column}, updated_at) VALUES ('default', ?, 'old'), ('other', ?, 'old')`, [stored, stored]);
    await runVersionStep(db, version, options);
    const all = await db.getAllAsync<Record<string, string>>(`SELECT id, ${column} AS v FROM app_settings ORDER BY id`);
    expect(all.map((r) => r.v)).toEqual([expected, stored]);
  });
});
