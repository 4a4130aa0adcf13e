import { describe, expect, it } from "vitest";

import { closeAllDatabases, loadDatabase } from "./sql";

describe("sql client against the host", () => {
  it("loads, writes and reads back typed rows", async () => {
    const db = await loadDatabase("sqlite:sql-client.db");
    expect(db.db).toBe("sqlite:sql-client.db");
    await db.execute("DROP TABLE IF EXISTS t");
    await db.execute("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, r REAL, note TEXT)");
    const first = await db.execute("INSERT INTO t VALUES ($1, $2, $3, $4)", ["a", 12, 2.5, null]);
    expect(first.rowsAffected).toBe(1);
    await db.execute("INSERT INTO t VALUES ($1, $2, $3, $4)", ["b", true, 1, "l'été"]);
    expect(await db.select("SELECT * FROM t ORDER BY id")).toEqual([
      { id: "a", n: 12, r: 2.5, note: null },
      { id: "b", n: 1, r: 1, note: "l'été" },
    ]);
    await db.close();
  });

  it("keeps a transaction across calls and rejects with the engine's text", async () => {
    const db = await loadDatabase("sqlite:sql-client-tx.db");
    await db.execute("CREATE TABLE IF NOT EXISTS t (x)");
    await db.execute("BEGIN TRANSACTION;");
    await db.execute("INSERT INTO t VALUES (1)");
    await db.execute("ROLLBACK;");
    expect(await db.select("SELECT count(*) AS n FROM t")).toEqual([{ n: 0 }]);
    await expect(db.select("SELECT nope FROM t")).rejects.toBe("no such column: nope");
    await closeAllDatabases();
  });

  it("refuses a database outside the configuration folder", async () => {
    await expect(loadDatabase("sqlite:../escape.db")).rejects.toBe("forbidden path: ../escape.db");
  });
});
