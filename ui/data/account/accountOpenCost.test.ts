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

describe("opening an up-to-date account database", () => {
  // Each exchange is a round trip to the host's SQL service, the bulk of the
  // binding's time: a step that reads the schema again unawares shows here.
  it("reads the schema without repeating itself", async () => {
    await bindAccountDb("42");
    await getDb();
    await unbindAccountDb();
    const counts = countHostCalls();
    await bindAccountDb("42");
    await getDb();
    expect(counts.sql).toBeLessThanOrEqual(17);
  });
});
