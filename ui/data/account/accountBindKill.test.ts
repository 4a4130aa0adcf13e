// A host killed in the middle of a binding leaves a database that the next
// start opens whole: a new database is created in one transaction, an older
// one migrates one version per transaction, and the schema is marked complete
// only after the last repair. The host here is a harness of this test's own,
// killed (SIGKILL) just after the k-th exchange of a binding was sent, for
// every k of a new database's binding and for a spread of an older one's,
// then started again on the same folders.
import { mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

import { startHarness, type StartedHarness } from "../../../tests/harness/harness.mjs";
import { bridgeDataHost, setDataHost } from "../db/dataHost";
import type { SqlConnection } from "../db/sqlService";
import { EXPECTED_TABLES } from "../testing/expectedSchema";
import { loadDatabase } from "../../platform/sql";
import { FIXTURE_TABLES, writeVersion1FixtureOn } from "../testing/fixtures";
import { bindAccountDb, getDb, unbindAccountDb } from "./accountDb";
import { accountDbRelativePath } from "./accountPaths";

const USER = "77";
const sharedBridge = window.__CORVALINDE_BRIDGE__;
let host: StartedHarness | null = null;
let folders: StartedHarness["folders"] | null = null;

/** Starts a harness on the folders of the previous one (fresh ones the first time) and points the page's bridge at it. */
async function startHost(): Promise<StartedHarness> {
  const started = await startHarness(folders ? { env: { XDG_DATA_HOME: folders.data, XDG_STATE_HOME: folders.state, XDG_CONFIG_HOME: folders.config } } : {});
  folders ??= started.folders;
  window.__CORVALINDE_BRIDGE__ = Object.freeze({ endpoint: `${started.url}/ipc/`, headers: Object.freeze({ "X-Harness-Token": started.token }) });
  host = started;
  return started;
}

/** Installs a data host on the bridge that kills the harness just after its `killAt`-th exchange was sent; gives the exchanges counted. */
function killingDataHost(killAt: number): { exchanges: number } {
  const counted = { exchanges: 0 };
  const pid = host!.pid;
  const sent = <T,>(call: () => Promise<T>): Promise<T> => {
    const answer = call();
    if (++counted.exchanges === killAt) setTimeout(() => process.kill(pid, "SIGKILL"), counted.exchanges % 3);
    return answer;
  };
  const wrap = (connection: SqlConnection): SqlConnection => ({
    execute: (query, values) => sent(() => connection.execute(query, values)),
    executeBatch: connection.executeBatch && ((queries) => sent(() => connection.executeBatch!(queries))),
    select: (query, values) => sent(() => connection.select(query, values)),
    close: () => connection.close(),
  });
  setDataHost({
    ...bridgeDataHost,
    isDesktopRuntime: () => true,
    openSql: async (text) => wrap(await sent(() => bridgeDataHost.openSql(text))),
    command: (name, args) => sent(() => bridgeDataHost.command(name, args)),
  });
  return counted;
}

async function hostEnded(): Promise<void> {
  const pid = host!.pid;
  for (let i = 0; i < 200; ++i) {
    try {
      process.kill(pid, 0);
    } catch {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** Binds on a fresh host after the kill; gives what the reopened database holds. */
async function reopenAfterKill() {
  await hostEnded();
  await unbindAccountDb();
  await startHost();
  setDataHost({ ...bridgeDataHost, isDesktopRuntime: () => true });
  await bindAccountDb(USER);
  const db = await getDb();
  const integrity = await db.getAllAsync<{ integrity_check: string }>("PRAGMA integrity_check;");
  const version = await db.getFirstAsync<{ v: number }>("SELECT MAX(version) AS v FROM schema_migrations;");
  const tables: Record<string, string[]> = {};
  for (const table of Object.keys(EXPECTED_TABLES)) {
    tables[table] = (await db.getAllAsync<{ name: string }>(`SELECT name FROM pragma_table_info('${table}') ORDER BY name;`)).map((r) => r.name);
  }
  const counts: Record<string, number> = {};
  for (const table of FIXTURE_TABLES) counts[table] = Number((await db.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM "${table}";`))?.n);
  await unbindAccountDb();
  return { integrity, version: version?.v, tables, counts };
}

/** The rows of the version-1 fixture, table by table (a migration keeps them all). */
const VERSION_1_FIXTURE_ROWS = { projects: 1, companies: 2, lots: 4, meetings: 2, meeting_attendees: 6, observations: 5, photos: 1, reports: 1, app_settings: 1 };

const sortedExpected = Object.fromEntries(Object.entries(EXPECTED_TABLES).map(([table, columns]) => [table, [...columns].sort()]));

afterEach(async () => {
  await unbindAccountDb();
  await host?.stop();
  if (folders) rmSync(join(folders.data, ".."), { recursive: true, force: true });
  host = null;
  folders = null;
  window.__CORVALINDE_BRIDGE__ = sharedBridge;
  setDataHost(bridgeDataHost);
});

/** Binds with a kill after exchange 1, 1 + step, ... until a binding ends before its kill; gives the points killed at. */
async function killAtEveryPoint(prepare: (dbFile: string) => Promise<void>, step: number) {
  const outcomes: number[] = [];
  for (let killAt = 1; ; killAt += step) {
    await startHost();
    await prepare(join(folders!.data, "fr.corvalinde.desktop", accountDbRelativePath(USER)));
    const counted = killingDataHost(killAt);
    const bound = await bindAccountDb(USER).then(
      () => true,
      () => false,
    );
    if (bound && counted.exchanges < killAt) return outcomes;
    const reopened = await reopenAfterKill();
    expect(reopened.integrity, `killed after exchange ${killAt}`).toEqual([{ integrity_check: "ok" }]);
    expect(reopened.version, `killed after exchange ${killAt}`).toBe(45);
    expect(reopened.tables, `killed after exchange ${killAt}`).toEqual(sortedExpected);
    if (step > 1) expect(reopened.counts, `killed after exchange ${killAt}`).toEqual(VERSION_1_FIXTURE_ROWS);
    outcomes.push(killAt);
    await host!.stop();
    host = null;
    folders = null;
  }
}

describe("a host killed in the middle of a binding", () => {
  it("leaves a new account's database that the next start opens at its last version", { timeout: 180_000 }, async () => {
    const points = await killAtEveryPoint(async () => undefined, 1);
    expect(points.length).toBeGreaterThan(5);
  });

  it("leaves an older database that the next start migrates without losing a row", { timeout: 300_000 }, async () => {
    const points = await killAtEveryPoint(async (dbFile) => {
      mkdirSync(dirname(dbFile), { recursive: true });
      const db = await loadDatabase(`sqlite:./${accountDbRelativePath(USER)}`);
      await writeVersion1FixtureOn(db);
      await db.close();
    }, 25);
    expect(points.length).toBeGreaterThan(3);
  });
});
