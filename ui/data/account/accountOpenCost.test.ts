import { describe, expect, it } from "vitest";
import { setDataHost } from "../db/dataHost";
import type { SqlConnection } from "../db/sqlService";
import { useHarnessDataHostPerTest, type HarnessDataHost } from "../testing/harnessDataHost";
import { bindAccountDb, getDb, unbindAccountDb } from "./accountDb";

let host: HarnessDataHost;
useHarnessDataHostPerTest((installed) => (host = installed));

/** Counts the exchanges with the SQL service and the native commands of the connections opened from now on. */
function countHostCalls(): { sql: number; commands: number } {
  const counts = { sql: 0, commands: 0 };
  const counted = (connection: SqlConnection): SqlConnection => ({
    execute: (query, values) => (counts.sql++, connection.execute(query, values)),
    executeBatch: connection.executeBatch && ((queries) => (counts.sql++, connection.executeBatch!(queries))),
    select: (query, values) => (counts.sql++, connection.select(query, values)),
    close: () => connection.close(),
  });
  setDataHost({
    ...host,
    openSql: async (connectionText) => counted(await host.openSql(connectionText)),
    command: <T,>(name: string, args: Record<string, unknown>) => (counts.commands++, host.command<T>(name, args)),
  });
  return counts;
}

describe("binding an account database", () => {
  // Each exchange is a round trip to the host, the bulk of the binding's
  // time: a step that reads or repairs the schema again unawares shows here.
  it("creates a new database and opens an up-to-date one in a handful of exchanges", async () => {
    const created = countHostCalls();
    await bindAccountDb("42");
    await getDb();
    // The folders, the native repair (no file yet); the settings, the mark, the
    // creation in one exchange, the mark written, then the check as below.
    expect(created).toEqual({ sql: 8, commands: 2 });
    await unbindAccountDb();
    const reopened = countHostCalls();
    await bindAccountDb("42");
    await getDb();
    // The folders in one call, the native repair (nothing to do: marked complete).
    expect(reopened.commands).toBe(2);
    // The connection settings, the schema mark (open), the mark again (check), the sync error cleared, the checkpoint.
    expect(reopened.sql).toBeLessThanOrEqual(5);
  });
});
