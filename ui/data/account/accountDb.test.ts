import { existsSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { bindAccountDb, getDb, getCurrentAccountId, hasCurrentAccount, isCannotOpenDbError, isSchemaOrMigrationError, unbindAccountDb } from "./accountDb";
import { accountAbsolutePath, accountConfigPath, accountDbRelativePath, getAccountRootAbsolute } from "./accountPaths";
import { setDataHost } from "../db/dataHost";
import { checkLocalDb, repairLocalDbSchema } from "./localDbCheck";
import { DEFAULT_LOT_CATALOG } from "../catalog/lotCatalog";
import { EXPECTED_INDEXES, EXPECTED_TABLES, EXPECTED_TRIGGERS, EXPECTED_UNIQUE_INDEXES } from "../testing/expectedSchema";
import { useHarnessDataHostPerTest, type HarnessDataHost } from "../testing/harnessDataHost";
import { dumpRows, dumpSchema } from "../testing/schemaDump";

let host: HarnessDataHost;
const USER = "42";
const dbFile = () => join(host.root, accountDbRelativePath(USER));
useHarnessDataHostPerTest((installed) => (host = installed));

describe("a new account database", () => {
  it("gets its folders, reaches version 45 and holds exactly the documented layout", async () => {
    await bindAccountDb(USER);
    for (const sub of ["photos", "reports", "covers", "cache", "cache/pdf-images", "sync"]) {
      expect(statSync(join(host.root, "accounts/u42", sub)).isDirectory()).toBe(true);
    }
    const db = await getDb();
    const versions = await db.getAllAsync<{ version: number }>("SELECT version FROM schema_migrations ORDER BY version");
    expect(versions.map((v) => v.version)).toEqual(Array.from({ length: 45 }, (_, i) => i + 1));

    const schema = await dumpSchema(dbFile());
    expect(Object.keys(schema.tables).sort()).toEqual(Object.keys(EXPECTED_TABLES).sort());
    for (const [table, columns] of Object.entries(EXPECTED_TABLES)) expect([table, [...schema.tables[table]].sort()]).toEqual([table, [...columns].sort()]);
    expect(schema.indexes).toEqual(EXPECTED_INDEXES);
    expect(schema.uniqueIndexes.sort()).toEqual([...EXPECTED_UNIQUE_INDEXES].sort());
    expect(schema.triggers).toEqual(EXPECTED_TRIGGERS);

    const catalog = await db.getAllAsync<{ id: string; code: string; name: string; category: string; display_order: number; is_active: number }>(
      "SELECT id, code, name, category, display_order, is_active FROM lot_catalog ORDER BY id",
    );
    expect(catalog.every((entry) => entry.name === entry.name.normalize("NFC"))).toBe(true);
    expect(catalog).toEqual(
      DEFAULT_LOT_CATALOG.map((e) => ({ id: e.id, code: e.code, name: e.name, category: e.category, display_order: e.displayOrder, is_active: 1 })).sort((a, b) =>
        a.id < b.id ? -1 : 1,
      ),
    );
    expect(await db.getFirstAsync("SELECT value FROM sync_state WHERE key = 'last_sync_error'")).toEqual({ value: "" });
    expect(await db.getFirstAsync("PRAGMA journal_mode")).toEqual({ journal_mode: "wal" });
  });

  it("makes the folders in one call and runs the native repair before opening the file, which it leaves to the open while absent", async () => {
    const events: string[] = [];
    setDataHost({
      ...host,
      openSql: (connectionText) => (events.push("open"), host.openSql(connectionText)),
      command: <T,>(name: string, args: Record<string, unknown>) => (events.push(name), host.command<T>(name, args)),
    });
    const beforeFirstOpen = () => events.slice(0, events.indexOf("open"));
    await bindAccountDb(USER);
    expect(beforeFirstOpen()).toEqual(["ensure_account_db_dirs", "repair_sync_cloud_schema"]);
    await unbindAccountDb();
    events.length = 0;
    await bindAccountDb(USER);
    expect(beforeFirstOpen()).toEqual(["ensure_account_db_dirs", "repair_sync_cloud_schema"]);
  });

  it("changes nothing when opened again", async () => {
    await bindAccountDb(USER);
    const db = await getDb();
    await db.runAsync("INSERT INTO projects (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)", ["p1", "Chantier", "t", "t"]);
    await unbindAccountDb();
    const schemaBefore = await dumpSchema(dbFile());
    const rowsBefore = await dumpRows(dbFile());
    await bindAccountDb(USER);
    expect(await dumpSchema(dbFile())).toEqual(schemaBefore);
    expect(await dumpRows(dbFile())).toEqual(rowsBefore);
  });
});

describe("binding and the connection manager", () => {
  it("refuses a user id that is not one safe folder name, before touching anything", async () => {
    for (const id of ["../x", "a/b", "", "a b", "x".repeat(129), "é"]) {
      await expect(bindAccountDb(id)).rejects.toThrow("Identifiant d'utilisateur invalide");
    }
    expect(existsSync(join(host.root, "accounts"))).toBe(false);
    expect(hasCurrentAccount()).toBe(false);
  });

  it("needs a bound account, binds once, and opens one database for concurrent callers", async () => {
    await expect(getDb()).rejects.toThrow("Aucun compte connecté : la base SQLite locale n'est pas disponible.");
    expect(() => accountAbsolutePath("photos/a.jpg")).toThrow("Aucun compte connecté : stockage local indisponible.");
    await bindAccountDb(USER);
    const log = host.commandLog.length;
    await bindAccountDb(USER);
    expect(host.commandLog.length).toBe(log);
    const [a, b] = await Promise.all([getDb(), getDb()]);
    expect(a).toBe(b);
    expect(getCurrentAccountId()).toBe("42");
    expect(accountConfigPath("/photos\\x.jpg")).toBe("accounts/u42/photos/x.jpg");
    expect(accountAbsolutePath("//photos\\obs\\x.jpg")).toBe(`${getAccountRootAbsolute()}/photos/obs/x.jpg`);
  });

  it("switches accounts by closing the first database", async () => {
    await bindAccountDb(USER);
    const first = await getDb();
    await bindAccountDb("43");
    await expect(first.getFirstAsync("SELECT 1")).rejects.toBeDefined();
    expect(getCurrentAccountId()).toBe("43");
    expect(existsSync(join(host.root, accountDbRelativePath("43")))).toBe(true);
  });

  it("runs a failing once-per-account check again at every getDb until it passes, then no more", async () => {
    await bindAccountDb("1");
    const repairsOfOneBind = host.commandLog.filter((c) => c === "repair_sync_cloud_schema").length;
    await unbindAccountDb();
    // On a new database the check's two repairs are the last ones of the bind.
    let calls = 0;
    let failFrom = repairsOfOneBind - 2;
    setDataHost({
      ...host,
      command: async <T,>(name: string, args: Record<string, unknown>) => {
        if (name === "repair_sync_cloud_schema" && calls++ >= failFrom) throw "database is locked";
        return host.command<T>(name, args);
      },
    });
    await expect(bindAccountDb("2")).rejects.toBe("database is locked");
    const afterBind = calls;
    await expect(getDb()).rejects.toBe("database is locked");
    expect(calls).toBe(afterBind + 1);
    failFrom = Number.POSITIVE_INFINITY;
    await getDb();
    const afterPass = calls;
    await getDb();
    expect(calls).toBe(afterPass);
  });

  it("keeps the database and its companions when the open fails for another reason", async () => {
    await bindAccountDb(USER);
    const db = await getDb();
    await db.runAsync("INSERT INTO projects (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)", ["p1", "Chantier", "t", "t"]);
    await unbindAccountDb();
    const files = ["", "-wal", "-shm"].filter((suffix) => existsSync(dbFile() + suffix));
    setDataHost({ ...host, openSql: () => Promise.reject("unable to open database file") });
    const failure = await bindAccountDb(USER).catch((error: unknown) => error);
    expect(failure).toBe("unable to open database file");
    expect(isCannotOpenDbError(failure)).toBe(true);
    expect(["", "-wal", "-shm"].filter((suffix) => existsSync(dbFile() + suffix))).toEqual(files);
    setDataHost(host);
    expect(await (await getDb()).getAllAsync("SELECT id FROM projects")).toEqual([{ id: "p1" }]);
  });

  it("recognises cannot-open and schema errors by their text", () => {
    expect(isCannotOpenDbError("unable to open database file")).toBe(true);
    expect(isCannotOpenDbError(new Error("(code: 14) whatever"))).toBe(true);
    expect(isCannotOpenDbError("database is locked")).toBe(false);
    expect(isSchemaOrMigrationError(new Error("Migration SQLite 3/45 échouée : x"))).toBe(true);
    expect(isSchemaOrMigrationError("disk I/O error")).toBe(false);
  });

  it("answers the diagnostics without failing", async () => {
    expect(await checkLocalDb()).toEqual({ ok: false, detail: "Aucun compte lié à la base locale" });
    expect(await repairLocalDbSchema()).toEqual({ ok: false, detail: "Aucun compte lié à la base locale" });
    await bindAccountDb(USER);
    expect(await checkLocalDb()).toEqual({ ok: true, detail: accountDbRelativePath(USER) });
    expect(await repairLocalDbSchema()).toEqual({ ok: true, detail: accountDbRelativePath(USER) });
    const db = await getDb();
    expect(await db.getFirstAsync("SELECT 1 AS one")).toEqual({ one: 1 });
    // A getDb made while the repair reopens the database waits for that one open.
    const [repaired, during] = await Promise.all([repairLocalDbSchema(), getDb()]);
    expect(repaired.ok).toBe(true);
    expect(during).toBe(await getDb());
  });
});
