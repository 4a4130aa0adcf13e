import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setDataHost } from "../db/dataHost";
import type { DbAdapter } from "../db/dbAdapter";
import { columnProbe, ensureColumn, listTableColumns } from "./schemaColumns";
import { clearSyncErrorWhenSchemaComplete, ensureSyncSchema, hasAllSyncColumns, repairSyncCloudSchema } from "./schemaRepair";
import { serializeDbAdapter } from "../db/serial";
import { createHarnessDataHost, type HarnessDataHost } from "../testing/harnessDataHost";
import { openTestDb, type TestDb } from "../testing/testDb";
import { withTransaction } from "../db/transaction";

let t: TestDb;
let db: DbAdapter;

beforeEach(async () => {
  t = await openTestDb();
  db = t.adapter;
});
afterEach(() => t.dispose());

describe("schema inspection", () => {
  it("reads a column name from the second value of a row without a name field", async () => {
    const rows = [{ cid: 0, NAME: "id" }, { cid: 1, label: "second" }, { cid: 2, x: 3 }];
    const stub: DbAdapter = {
      ...db,
      getFirstAsync: async () => ({ name: "t" }) as never,
      getAllAsync: async () => rows as never,
    };
    expect(await listTableColumns(stub, "t")).toEqual(["id", "second"]);
  });

  it("adds a column once, does nothing on a missing table, and takes a concurrent addition as done", async () => {
    await db.execAsync("CREATE TABLE t (id TEXT);");
    await ensureColumn(db, "absent", "x", "TEXT");
    await ensureColumn(db, "t", "x", "TEXT NOT NULL DEFAULT 'a'");
    await ensureColumn(db, "t", "x", "TEXT");
    expect(await listTableColumns(db, "t")).toEqual(["id", "x"]);
    // Another connection adds the column between the look-up and the ALTER.
    const racing: DbAdapter = {
      ...db,
      execAsync: async (sql) => {
        if (sql.startsWith("ALTER TABLE")) await db.execAsync(sql);
        return db.execAsync(sql);
      },
    };
    await expect(ensureColumn(racing, "t", "y", "TEXT")).resolves.toBeUndefined();
    expect(await listTableColumns(db, "t")).toEqual(["id", "x", "y"]);
  });

  it("fails when an ALTER reports success but the column is still missing", async () => {
    await db.execAsync("CREATE TABLE t (id TEXT);");
    const silent: DbAdapter = { ...db, execAsync: async () => undefined };
    await expect(ensureColumn(silent, "t", "z", "TEXT")).rejects.toThrow("Colonne t.z absente après ALTER TABLE.");
  });

  it("probes a column by selecting it", async () => {
    await db.execAsync("CREATE TABLE t (id TEXT, server_id TEXT);");
    expect(await columnProbe(db, "t", "server_id")).toBe(true);
    expect(await columnProbe(db, "t", "cloud_version")).toBe(false);
    expect(await columnProbe(db, "absent", "server_id")).toBe(false);
  });
});

describe("sync schema", () => {
  beforeEach(async () => {
    await db.execAsync(`CREATE TABLE projects (id TEXT PRIMARY KEY, server_id TEXT, cloud_version INTEGER NOT NULL DEFAULT 0);
CREATE TABLE meetings (id TEXT PRIMARY KEY, server_id TEXT);
CREATE TABLE sync_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
INSERT INTO sync_state VALUES ('last_sync_error', 'colonne manquante');`);
  });

  it("leaves last_sync_error alone while one table lacks cloud_version, and empties it once complete", async () => {
    expect(await hasAllSyncColumns(db)).toBe(false);
    await clearSyncErrorWhenSchemaComplete(db);
    expect(await db.getFirstAsync("SELECT value FROM sync_state")).toEqual({ value: "colonne manquante" });
    await db.execAsync("ALTER TABLE meetings ADD COLUMN cloud_version INTEGER NOT NULL DEFAULT 0;");
    await clearSyncErrorWhenSchemaComplete(db);
    expect(await db.getFirstAsync("SELECT value FROM sync_state")).toEqual({ value: "" });
  });

  it("names the first missing column when the native repair did not add it", async () => {
    const host: HarnessDataHost = createHarnessDataHost();
    setDataHost({ ...host, command: async <T,>() => "skip:new:" as T });
    try {
      await expect(ensureSyncSchema(db, { relativeDbPath: "accounts/u1/x.db" })).rejects.toThrow("Schéma sync incomplet : colonne meetings.cloud_version absente.");
    } finally {
      host.dispose();
    }
  });

  it("adds the columns and tables itself when no database path is given", async () => {
    await ensureSyncSchema(db, { relativeDbPath: "  " });
    expect(await hasAllSyncColumns(db)).toBe(true);
    expect(await listTableColumns(db, "sync_tombstones")).toEqual(["entity", "local_id", "server_id", "created_at"]);
  });

  it("runs the native repair only once a transaction open on the connection has ended", async () => {
    const host = createHarnessDataHost();
    const order: string[] = [];
    setDataHost({
      ...host,
      command: async <T,>() => {
        order.push("repair");
        return "skip:new:" as T;
      },
    });
    const shared = serializeDbAdapter(db);
    await db.execAsync("ALTER TABLE meetings ADD COLUMN cloud_version INTEGER NOT NULL DEFAULT 0;");
    try {
      let release!: () => void;
      const held = new Promise<void>((resolve) => (release = resolve));
      const tx = withTransaction(shared, async (handle) => {
        await handle.runAsync("INSERT INTO projects (id) VALUES (?)", ["p1"]);
        order.push("tx write");
        await held;
        order.push("tx end");
      });
      await new Promise((resolve) => setTimeout(resolve, 5));
      const repair = ensureSyncSchema(shared, { relativeDbPath: "accounts/u1/x.db" });
      await new Promise((resolve) => setTimeout(resolve, 5));
      release();
      await Promise.all([tx, repair]);
      expect(order).toEqual(["tx write", "tx end", "repair"]);
    } finally {
      host.dispose();
    }
  });

  it("refuses the native repair outside the desktop host", async () => {
    const host = createHarnessDataHost();
    setDataHost({ ...host, isDesktopRuntime: () => false });
    try {
      await expect(repairSyncCloudSchema("accounts/u1/x.db")).rejects.toThrow("n'est disponible que dans l'application de bureau");
    } finally {
      host.dispose();
    }
  });
});
