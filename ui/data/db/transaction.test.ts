import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DbAdapter } from "./dbAdapter";
import { serializeDbAdapter, withExclusiveDb } from "./serial";
import { openTestDb, type TestDb } from "../testing/testDb";
import { afterCommit, withTransaction } from "./transaction";

let t: TestDb;
let db: DbAdapter;

/** Lets every pending promise callback and a timer turn run. */
const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

/** A promise with its resolver, to hold a flow at a chosen point. */
function latch(): { wait: Promise<void>; open: () => void } {
  let open!: () => void;
  const wait = new Promise<void>((resolve) => (open = resolve));
  return { wait, open };
}

async function ids(): Promise<string[]> {
  const rows = await db.getAllAsync<{ id: string }>("SELECT id FROM t ORDER BY id");
  return rows.map((r) => r.id);
}

/** A repository-like function: uses the handle it is given. */
const insert = (handle: DbAdapter, id: string) => handle.runAsync("INSERT INTO t (id) VALUES (?)", [id]);

beforeEach(async () => {
  t = await openTestDb();
  await t.adapter.execAsync("CREATE TABLE t (id TEXT PRIMARY KEY);");
  db = serializeDbAdapter(t.adapter);
});

afterEach(() => t.dispose());

describe("withTransaction on the shared handle", () => {
  it("commits the function's writes and yields its result", async () => {
    const result = await withTransaction(db, async (tx) => {
      await insert(tx, "a");
      await insert(tx, "b");
      return "fait";
    });
    expect(result).toBe("fait");
    expect(await ids()).toEqual(["a", "b"]);
  });

  it("rolls back the function's own writes and passes its error on", async () => {
    await expect(
      withTransaction(db, async (tx) => {
        await insert(tx, "a");
        throw new Error("échec voulu");
      }),
    ).rejects.toThrow("échec voulu");
    expect(await ids()).toEqual([]);
  });

  it("keeps another flow's write out of a transaction that rolls back", async () => {
    const hold = latch();
    const entered = latch();
    const flowA = withTransaction(db, async (tx) => {
      await insert(tx, "a1");
      entered.open();
      await hold.wait;
      await insert(tx, "a2");
      throw new Error("A échoue");
    });
    await entered.wait;
    let flowBDone = false;
    const flowB = insert(db, "b").then(() => (flowBDone = true));
    await tick();
    expect(flowBDone).toBe(false); // waits for A's transaction to end
    hold.open();
    await expect(flowA).rejects.toThrow("A échoue");
    await flowB;
    expect(await ids()).toEqual(["b"]);
  });

  it("lets a flow that starts its own transaction meanwhile wait, then succeed", async () => {
    const hold = latch();
    const order: string[] = [];
    const entered = latch();
    const flowA = withTransaction(db, async (tx) => {
      await insert(tx, "a");
      order.push("A inside");
      entered.open();
      await hold.wait;
      await insert(tx, "a2");
    });
    await entered.wait;
    const flowB = withTransaction(db, async (tx) => {
      order.push("B inside");
      await insert(tx, "b");
    });
    await tick();
    expect(order).toEqual(["A inside"]);
    hold.open();
    await Promise.all([flowA, flowB]);
    expect(order).toEqual(["A inside", "B inside"]);
    expect(await ids()).toEqual(["a", "a2", "b"]);
  });

  it("runs calls issued before the transaction began before it, and those after it once it ends, in order", async () => {
    const done: string[] = [];
    const before = insert(db, "before").then(() => done.push("before"));
    const tx = withTransaction(db, async (h) => {
      await insert(h, "tx");
      done.push("tx");
    });
    const after = insert(db, "after").then(() => done.push("after"));
    await Promise.all([before, tx, after]);
    expect(done).toEqual(["before", "tx", "after"]);
  });

  it("runs a nested transaction as a savepoint: its failure undoes only its own writes", async () => {
    await withTransaction(db, async (tx) => {
      await insert(tx, "outer");
      await expect(
        withTransaction(tx, async (inner) => {
          await insert(inner, "inner");
          throw new Error("interne");
        }),
      ).rejects.toThrow("interne");
      await withTransaction(tx, (inner) => insert(inner, "inner2"));
    });
    expect(await ids()).toEqual(["inner2", "outer"]);
  });

  it("rolls back when COMMIT fails and passes the COMMIT's error on", async () => {
    await t.adapter.execAsync("CREATE TABLE parent (id TEXT PRIMARY KEY); CREATE TABLE child (p TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    await t.adapter.execAsync("PRAGMA foreign_keys = ON;");
    await expect(withTransaction(db, (tx) => tx.runAsync("INSERT INTO child (p) VALUES (?)", ["absent"]))).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(await db.getAllAsync("SELECT * FROM child")).toEqual([]);
    await insert(db, "still usable");
    expect(await ids()).toEqual(["still usable"]);
  });
});

describe("afterCommit", () => {
  it("runs an action after the outer COMMIT only, drops those of a rolled-back savepoint or transaction, and runs at once outside one", async () => {
    const done: string[] = [];
    await withTransaction(db, async (tx) => {
      afterCommit(tx, () => done.push("outer"));
      await withTransaction(tx, async (inner) => afterCommit(inner, () => done.push("kept savepoint")));
      await withTransaction(tx, async (inner) => {
        afterCommit(inner, () => done.push("rolled-back savepoint"));
        throw new Error("interne");
      }).catch(() => undefined);
      expect(done).toEqual([]);
    });
    expect(done).toEqual(["outer", "kept savepoint"]);

    await withTransaction(db, async (tx) => {
      afterCommit(tx, () => done.push("rolled back"));
      throw new Error("échec voulu");
    }).catch(() => undefined);
    afterCommit(db, () => done.push("no transaction"));
    expect(done).toEqual(["outer", "kept savepoint", "no transaction"]);
  });
});

describe("the shared handle's guards", () => {
  it.each(["BEGIN TRANSACTION;", "COMMIT;", "ROLLBACK;", "  begin immediate", "SAVEPOINT s;", "END;", "RELEASE s;", "SELECT 1; BEGIN;"])(
    "refuses %j",
    async (statement) => {
      await expect(db.execAsync(statement)).rejects.toThrow(/refusé sur la base partagée/);
    },
  );

  it.each<[string, (handle: DbAdapter) => Promise<unknown>]>([
    ["a second statement of a text run with values", (h) => h.runAsync("INSERT INTO t (id) VALUES (?); BEGIN;", ["x"])],
    ["a second statement of a select", (h) => h.getFirstAsync("SELECT 1; BEGIN IMMEDIATE;", [])],
    ["a later statement of a select of every row", (h) => h.getAllAsync("SELECT id FROM t; SELECT 2; COMMIT")],
    ["a statement after a comment holding an apostrophe", (h) => h.execAsync("SELECT 1 -- l'essai\n; BEGIN;")],
    ["a statement behind a block comment", (h) => h.runAsync("/* reprise */ BEGIN", [])],
    ["a later statement of a group", (h) => h.runGroupAsync([{ sql: "INSERT INTO t (id) VALUES (?)", params: ["x"] }, { sql: "COMMIT", params: [] }])],
  ])("refuses %s, sending nothing and leaving no transaction open", async (_name, call) => {
    const sentBefore = t.sent.length;
    await expect(call(db)).rejects.toThrow(/refusé sur la base partagée/);
    expect(t.sent.length).toBe(sentBefore);
    // BEGIN would fail inside a transaction left open by the refused text.
    await withTransaction(db, (tx) => insert(tx, "after"));
    expect(await ids()).toEqual(["after"]);
  });

  it("lets transaction words through inside literals, quoted names, comments and a trigger body", async () => {
    await db.runAsync("INSERT INTO t (id) VALUES (?), ('x; BEGIN');", ["begin"]);
    await db.execAsync('-- BEGIN, as a note\nCREATE TABLE "commit" (a); /* ROLLBACK */ SELECT 1;');
    await db.execAsync('CREATE TRIGGER t_copy AFTER INSERT ON t BEGIN INSERT INTO "commit" (a) VALUES (NEW.id); END;');
    await insert(db, "z");
    expect(await ids()).toEqual(["begin", "x; BEGIN", "z"]);
    expect(await db.getAllAsync('SELECT a FROM "commit"')).toEqual([{ a: "z" }]);
  });

  it("lets a hand-written sequence run on an exclusive session, foreign-key switch included", async () => {
    await withExclusiveDb(db, async (session) => {
      await session.execAsync("PRAGMA foreign_keys = OFF;");
      try {
        await withTransaction(session, (tx) => insert(tx, "restored"));
      } finally {
        await session.execAsync("PRAGMA foreign_keys = ON;");
      }
    });
    expect(await ids()).toEqual(["restored"]);
  });

  it("refuses a session handle once its function has ended", async () => {
    let leaked: DbAdapter | null = null;
    await withTransaction(db, async (tx) => {
      leaked = tx;
    });
    await expect(insert(leaked!, "late")).rejects.toThrow(/Session de base terminée/);
  });
});
