// @vitest-environment node
// Transactions and pages through the host's bridge, on a harness of its own
// (its log is read): a page that goes away in the middle of a write leaves
// no lock and no half-written rows, and a transaction left idle is rolled
// back with a log line.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { harnessControl, startHarness, type StartedHarness } from "./harness.mjs";

let host: StartedHarness;
const DB = "sqlite:pages.db";
const OTHER = "sqlite:./pages.db"; // a connection of its own to the same file

beforeAll(async () => {
  host = await startHarness({ captureOutput: true });
});
afterAll(async () => {
  await host?.stop();
});

/** A bridge call as the page `page` makes it; gives {ok, text}. */
async function call(page: string, operation: string, args: Record<string, unknown>) {
  const r = await fetch(`${host.url}/ipc/${encodeURIComponent(`plugin:sql|${operation}`)}`, {
    method: "POST",
    headers: { "X-Harness-Token": host.token, "X-Corvalinde-Page": page, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return { ok: r.ok, text: await r.text() };
}
const execute = (page: string, query: string, db = DB) => call(page, "execute", { db, query, values: [] });
async function rows(page: string, query: string) {
  const answer = await call(page, "select", { db: DB, query, values: [] });
  expect(answer.ok, answer.text).toBe(true);
  return JSON.parse(answer.text);
}

describe("a page that goes away in the middle of a write", () => {
  it("leaves nothing of it: the next page reads and writes at once and another connection takes the write lock", async () => {
    await call("first", "load", { db: DB });
    await execute("first", "PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000;");
    await execute("first", "CREATE TABLE meetings (id TEXT PRIMARY KEY); CREATE TABLE sync_queue (entity_id TEXT);");
    await execute("first", "INSERT INTO meetings VALUES ('kept'); INSERT INTO sync_queue VALUES ('kept');");
    expect((await execute("first", "BEGIN TRANSACTION;")).ok).toBe(true);
    expect((await execute("first", "INSERT INTO meetings VALUES ('half');")).ok).toBe(true);

    await harnessControl(host, "harness.page_gone");

    await call("second", "load", { db: DB });
    expect(await rows("second", "SELECT id FROM meetings ORDER BY id")).toEqual([{ id: "kept" }]);
    expect((await execute("second", "BEGIN TRANSACTION;")).ok).toBe(true);
    expect((await execute("second", "INSERT INTO meetings VALUES ('next'); INSERT INTO sync_queue VALUES ('next');")).ok).toBe(true);
    expect((await execute("second", "COMMIT;")).ok).toBe(true);
    // The gone page's late calls run nothing, so its flow cannot finish half way.
    expect(await execute("first", "INSERT INTO sync_queue VALUES ('half');")).toEqual({ ok: false, text: "the page that made this call is gone" });
    expect(await execute("first", "COMMIT;")).toEqual({ ok: false, text: "the page that made this call is gone" });

    await call("second", "load", { db: OTHER });
    expect(await execute("second", "BEGIN IMMEDIATE; INSERT INTO meetings VALUES ('other'); COMMIT;", OTHER)).toMatchObject({ ok: true });
    expect(await rows("second", "SELECT (SELECT group_concat(id) FROM meetings) AS meetings, (SELECT group_concat(entity_id) FROM sync_queue) AS queued")).toEqual([
      { meetings: "kept,next,other", queued: "kept,next" },
    ]);
    expect(host.output()).toContain("sql: sqlite:pages.db: transaction rolled back (the page that began it is gone)");
  });

  it("rolls back a transaction left idle past its bound, refuses the page's next call in it and logs it", async () => {
    await harnessControl(host, "sql.idle_transaction_limit", { ms: 300 });
    try {
      expect((await execute("third", "BEGIN TRANSACTION;")).ok).toBe(true);
      expect((await execute("third", "INSERT INTO meetings VALUES ('idle');")).ok).toBe(true);
      await new Promise((r) => setTimeout(r, 800));
      expect(host.output()).toContain("sql: sqlite:pages.db: transaction rolled back after 0.3 s without a call");
      expect(await execute("third", "INSERT INTO sync_queue VALUES ('idle');")).toEqual({ ok: false, text: "transaction rolled back: no call for 0.3 s" });
      // The flow's ROLLBACK ends it; the page works again, nothing of the flow stayed.
      expect((await execute("third", "ROLLBACK;")).ok).toBe(true);
      expect(await rows("third", "SELECT count(*) AS n FROM meetings WHERE id = 'idle'")).toEqual([{ n: 0 }]);
      expect(await rows("third", "SELECT count(*) AS n FROM sync_queue WHERE entity_id = 'idle'")).toEqual([{ n: 0 }]);
      expect((await execute("third", "INSERT INTO meetings VALUES ('after');")).ok).toBe(true);
    } finally {
      await harnessControl(host, "harness.reset");
    }
  });
});
