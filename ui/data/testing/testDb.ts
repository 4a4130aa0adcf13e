// A fresh database file for adapter tests, on the harness's SQL service,
// with every call the adapter sends recorded. The service's batch, rows,
// group and select-batch calls are offered only when asked for, so that each
// statement shows as its own call.

import { rmSync } from "node:fs";
import { join } from "node:path";
import { createSqlAdapter, type DbAdapter } from "../db/dbAdapter";
import type { SqlConnection } from "../db/sqlService";
import type { SqlValue } from "../db/sqlText";
import { harnessAppDataFolder } from "./harnessDataHost";
import { openDatabaseFile } from "./harnessSql";

export interface SentCall {
  kind: "execute" | "select" | "batch" | "rows" | "group" | "selects";
  /** An execute's or a select's text and values. */
  query?: string;
  values?: SqlValue[];
  /** A batch's statements or selects. */
  queries?: string[];
  /** A rows call's lists of values. */
  rows?: SqlValue[][];
  /** A group call's statements with their values. */
  statements?: { query: string; values: SqlValue[] }[];
}

export interface TestDb {
  adapter: DbAdapter;
  sent: SentCall[];
  dispose(): Promise<void>;
}

let opened = 0;

export async function openTestDb(options: { batch?: boolean } = {}): Promise<TestDb> {
  const path = join(harnessAppDataFolder(), "adapter-tests", `${process.pid}-${opened++}.db`);
  const db = await openDatabaseFile(path);
  const sent: SentCall[] = [];
  const connection: SqlConnection = {
    execute: (query, values) => {
      sent.push({ kind: "execute", query, values });
      return db.execute(query, values);
    },
    select: (query, values) => {
      sent.push({ kind: "select", query, values });
      return db.select(query, values);
    },
    close: () => db.close(),
  };
  if (options.batch) {
    connection.executeBatch = (queries) => {
      sent.push({ kind: "batch", queries });
      return db.executeBatch(queries);
    };
    connection.executeRows = (query, rows) => {
      sent.push({ kind: "rows", query, rows });
      return db.executeRows(query, rows);
    };
    connection.selectBatch = (queries) => {
      sent.push({ kind: "selects", queries });
      return db.selectBatch(queries);
    };
    connection.executeGroup = (statements) => {
      sent.push({ kind: "group", statements });
      return db.executeGroup(statements);
    };
  }
  return {
    adapter: createSqlAdapter(connection),
    sent,
    async dispose() {
      await db.close();
      for (const suffix of ["", "-wal", "-shm", "-journal"]) rmSync(path + suffix, { force: true });
    },
  };
}
