import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newId, nowIso, trimOrNull } from "./ids";
import { notifyMutation, setMutationListener } from "./mutations";
import { runSerial } from "./serial";
import { openTestDb, type TestDb } from "../testing/testDb";

let t: TestDb;
const TABLE_T = "CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, flag INTEGER, r REAL, s TEXT);";

beforeEach(async () => {
  t = await openTestDb();
  await t.adapter.execAsync(TABLE_T);
  t.sent.length = 0;
});

/** Runs `fn` on the test's database, or with `batch` on one whose service offers its batch, rows and group calls (table t made). */
async function onDb(batch: boolean, fn: (db: TestDb) => Promise<void>): Promise<void> {
  const db = batch ? await openTestDb({ batch: true }) : t;
  try {
    if (batch) await db.adapter.execAsync(TABLE_T);
    await fn(db);
  } finally {
    if (batch) await db.dispose();
  }
}

afterEach(() => t.dispose());

describe("createSqlAdapter", () => {
  it("executes each statement of a script as its own call, with no values", async () => {
    await t.adapter.execAsync("INSERT INTO t (id, s) VALUES ('a', 'x;y l''eau'); INSERT INTO t (id) VALUES ('b');");
    expect(t.sent).toEqual([
      { kind: "execute", query: "INSERT INTO t (id, s) VALUES ('a', 'x;y l''eau')", values: [] },
      { kind: "execute", query: "INSERT INTO t (id) VALUES ('b')", values: [] },
    ]);
    expect(await t.adapter.getFirstAsync("SELECT s FROM t WHERE id = ?", "a")).toEqual({ s: "x;y l'eau" });
  });

  it("stops a script at the first failing statement, keeping the earlier ones", async () => {
    await expect(t.adapter.execAsync("INSERT INTO t (id) VALUES ('a'); INSERT INTO nope VALUES (1); INSERT INTO t (id) VALUES ('c');")).rejects.toMatch(
      /no such table: nope/,
    );
    expect(await t.adapter.getAllAsync("SELECT id FROM t")).toEqual([{ id: "a" }]);
  });

  it("sends a script's statements in one exchange when the service offers it, stopping at the first failure", async () => {
    const batched = await openTestDb({ batch: true });
    try {
      await batched.adapter.execAsync("CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t (id) VALUES ('x;y');");
      await batched.adapter.execAsync("INSERT INTO t (id) VALUES ('b');");
      await expect(batched.adapter.execAsync("INSERT INTO t (id) VALUES ('c'); INSERT INTO nope VALUES (1); INSERT INTO t (id) VALUES ('d');")).rejects.toMatch(
        /no such table: nope/,
      );
      expect(batched.sent).toEqual([
        { kind: "batch", queries: ["CREATE TABLE t (id TEXT PRIMARY KEY)", "INSERT INTO t (id) VALUES ('x;y')"] },
        { kind: "execute", query: "INSERT INTO t (id) VALUES ('b')", values: [] },
        { kind: "batch", queries: ["INSERT INTO t (id) VALUES ('c')", "INSERT INTO nope VALUES (1)", "INSERT INTO t (id) VALUES ('d')"] },
      ]);
      expect(await batched.adapter.getAllAsync("SELECT id FROM t ORDER BY id")).toEqual([{ id: "b" }, { id: "c" }, { id: "x;y" }]);
    } finally {
      await batched.dispose();
    }
  });

  it.each([
    ["in one exchange when the service offers it", true],
    ["one call per row inside a savepoint otherwise", false],
  ])("runs a statement once per list of values, %s, all or nothing", async (_, batch) => {
    await onDb(batch, async (db) => {
      db.sent.length = 0;
      await db.adapter.runRowsAsync("INSERT INTO t (id, n, s) VALUES (?, ?, ?)", [
        ["a", 1, "l'un"],
        ["b", 2, null],
      ]);
      if (batch) expect(db.sent).toEqual([{ kind: "rows", query: "INSERT INTO t (id, n, s) VALUES ($1, $2, $3)", rows: [["a", "1", "l'un"], ["b", "2", null]] }]);
      await db.adapter.runRowsAsync("UPDATE t SET n = ? WHERE id = ?", []);
      // A failing row undoes the rows of its call, not what ran before it.
      await expect(db.adapter.runRowsAsync("INSERT INTO t (id, n) VALUES (?, ?)", [["c", 3], ["a", 4]])).rejects.toMatch(/UNIQUE constraint failed: t.id/);
      expect(await db.adapter.getAllAsync("SELECT id, n, s FROM t ORDER BY id")).toEqual([
        { id: "a", n: 1, s: "l'un" },
        { id: "b", n: 2, s: null },
      ]);
      // Nothing is left open behind the call.
      await db.adapter.execAsync("BEGIN; COMMIT;");
    });
  });

  it.each([
    ["in one exchange when the service offers it", true],
    ["one call per statement inside a savepoint otherwise", false],
  ])("runs several statements with their own values, %s, all or nothing", async (_, batch) => {
    await onDb(batch, async (db) => {
      await db.adapter.runAsync("INSERT INTO t (id, n) VALUES ('a', 1)", []);
      db.sent.length = 0;
      await db.adapter.runGroupAsync([
        { sql: "UPDATE t SET s = ? WHERE id = ?", params: ["l'un", "a"] },
        { sql: "INSERT INTO t (id, n) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET n = t.n + excluded.n", params: ["a", 2] },
        { sql: "INSERT INTO t (id, flag) VALUES (?, ?)", params: ["b", true] },
      ]);
      if (batch) {
        expect(db.sent).toEqual([
          {
            kind: "group",
            statements: [
              { query: "UPDATE t SET s = $1 WHERE id = $2", values: ["l'un", "a"] },
              { query: "INSERT INTO t (id, n) VALUES ($1, $2) ON CONFLICT(id) DO UPDATE SET n = t.n + excluded.n", values: ["a", "2"] },
              { query: "INSERT INTO t (id, flag) VALUES ($1, $2)", values: ["b", "1"] },
            ],
          },
        ]);
      }
      await db.adapter.runGroupAsync([]);
      // A failing statement undoes those of its call, not what ran before it.
      await expect(
        db.adapter.runGroupAsync([
          { sql: "UPDATE t SET s = ? WHERE id = ?", params: ["changé", "a"] },
          { sql: "INSERT INTO t (id) VALUES (?)", params: ["b"] },
        ]),
      ).rejects.toMatch(/UNIQUE constraint failed: t.id/);
      expect(await db.adapter.getAllAsync("SELECT id, n, flag, s FROM t ORDER BY id")).toEqual([
        { id: "a", n: 3, flag: null, s: "l'un" },
        { id: "b", n: null, flag: 1, s: null },
      ]);
      await db.adapter.execAsync("BEGIN; COMMIT;");
    });
  });

  it.each([
    ["in one exchange when the service offers it", true],
    ["one call per select otherwise", false],
  ])("reads several selects %s, a failing one at its place without stopping the others", async (_, batch) => {
    const db = batch ? await openTestDb({ batch: true }) : t;
    try {
      if (batch) await db.adapter.execAsync("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, flag INTEGER, r REAL, s TEXT);");
      await db.adapter.runAsync("INSERT INTO t (id, n, r) VALUES (?, ?, ?)", "a", 1, 0.5);
      db.sent.length = 0;
      const queries = ["SELECT id, n, r FROM t", "SELECT * FROM nope", "SELECT id FROM t WHERE n > 5"];
      expect(await db.adapter.getAllOfEachAsync(queries)).toEqual([[{ id: "a", n: 1, r: 0.5 }], { error: "no such table: nope" }, []]);
      expect(db.sent.map((call) => call.kind)).toEqual(batch ? ["selects"] : ["select", "select", "select"]);
      expect(await db.adapter.getAllOfEachAsync([])).toEqual([]);
    } finally {
      if (batch) await db.dispose();
    }
  });

  it("runs an unsplit, renumbered statement when values are given, a split script otherwise", async () => {
    await t.adapter.runAsync("INSERT INTO t (id) VALUES ('a'); INSERT INTO t (id) VALUES ('b');");
    expect(t.sent.map((c) => c.query)).toEqual(["INSERT INTO t (id) VALUES ('a')", "INSERT INTO t (id) VALUES ('b')"]);
    t.sent.length = 0;
    // How the service treats a second statement in one call is its own affair; the adapter sends one call.
    await t.adapter.runAsync("UPDATE t SET n = ? WHERE id = 'a'; UPDATE t SET n = ? WHERE id = 'b';", [1, 2]).catch(() => undefined);
    expect(t.sent).toEqual([{ kind: "execute", query: "UPDATE t SET n = $1 WHERE id = 'a'; UPDATE t SET n = $2 WHERE id = 'b';", values: ["1", "2"] }]);
  });

  it("counts an empty list as values: the text goes unsplit", async () => {
    await t.adapter.runAsync("INSERT INTO t (id) VALUES ('a')", []);
    expect(t.sent).toEqual([{ kind: "execute", query: "INSERT INTO t (id) VALUES ('a')", values: [] }]);
  });

  it("stores flags and integers with the column's affinity and reads them back as numbers", async () => {
    await t.adapter.runAsync("INSERT INTO t (id, n, flag, r, s) VALUES (?, ?, ?, ?, ?)", "a", 12, true, 2.5, null);
    expect(t.sent[0].values).toEqual(["a", "12", "1", 2.5, null]);
    const row = await t.adapter.getFirstAsync("SELECT n, typeof(n) AS nt, flag, r, s FROM t WHERE id = ?", ["a"]);
    expect(row).toEqual({ n: 12, nt: "integer", flag: 1, r: 2.5, s: null });
  });

  it("gives null for no first row and an empty list for no rows; a '?' inside a literal stays", async () => {
    expect(await t.adapter.getFirstAsync("SELECT id FROM t WHERE id = ?", "zz")).toBeNull();
    expect(await t.adapter.getAllAsync("SELECT id FROM t")).toEqual([]);
    expect(await t.adapter.getFirstAsync("SELECT '?' AS q, ? AS v", "x")).toEqual({ q: "?", v: "x" });
  });
});

describe("runSerial", () => {
  it("runs tasks one after another and does not let a failure block the next", async () => {
    const order: string[] = [];
    const slow = runSerial(async () => {
      await new Promise((r) => setTimeout(r, 20));
      order.push("slow");
      throw new Error("boom");
    });
    const fast = runSerial(async () => {
      order.push("fast");
      return 7;
    });
    await expect(slow).rejects.toThrow("boom");
    expect(await fast).toBe(7);
    expect(order).toEqual(["slow", "fast"]);
  });
});

describe("shared helpers", () => {
  it("notifies the one registered listener with upsert by default, without waiting", () => {
    const listener = vi.fn();
    setMutationListener(listener);
    notifyMutation("project", "p1");
    notifyMutation("photo", "f1", "delete");
    expect(listener.mock.calls).toEqual([
      ["project", "p1", "upsert"],
      ["photo", "f1", "delete"],
    ]);
    const replacement = vi.fn(() => {
      throw new Error("listener failure");
    });
    setMutationListener(replacement);
    expect(() => notifyMutation("project", "p2")).not.toThrow();
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("makes v4 ids, millisecond UTC times and trimmed optional texts", async () => {
    expect(await newId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(nowIso()).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect([trimOrNull("   "), trimOrNull(3), trimOrNull("  a b "), trimOrNull(null)]).toEqual([null, null, "a b", null]);
  });
});
