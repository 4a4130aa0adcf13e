// Timings printed for the record, not asserted: binding a new account
// database and reopening an up-to-date one, with the SQL calls and native
// repairs each makes through the harness.

import { describe, it } from "vitest";
import { bindAccountDb, unbindAccountDb } from "../../ui/data/account/accountDb";
import { setDataHost } from "../../ui/data/db/dataHost";
import { useHarnessDataHostPerTest, type HarnessDataHost } from "../../ui/data/testing/harnessDataHost";

let host: HarnessDataHost;
const USER = "42";
useHarnessDataHostPerTest((installed) => (host = installed));

describe("the account database", () => {
  it("prints how long creating and reopening take, with the calls each makes", async () => {
    let calls = 0;
    let repairs = 0;
    setDataHost({
      ...host,
      openSql: async (connectionText) => {
        const connection = await host.openSql(connectionText);
        return {
          execute: (query, values) => (calls++, connection.execute(query, values)),
          select: (query, values) => (calls++, connection.select(query, values)),
          close: () => connection.close(),
        };
      },
      command: <T,>(name: string, args: Record<string, unknown>) => {
        if (name === "repair_sync_cloud_schema") repairs++;
        return host.command<T>(name, args);
      },
    });
    const measure = async (label: string) => {
      calls = 0;
      repairs = 0;
      const start = performance.now();
      await bindAccountDb(USER);
      const ms = performance.now() - start;
      await unbindAccountDb();
      return `${label} ${ms.toFixed(0)} ms (${calls} SQL calls, ${repairs} native repairs)`;
    };
    const figures = [await measure("new account database"), await measure("reopen up to date"), await measure("reopen up to date")];
    console.log(`[bench every service of the harness over loopback] ${figures.join("; ")}`);
  });
});
