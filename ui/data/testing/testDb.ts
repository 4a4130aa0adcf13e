// A fresh database file for adapter tests, on the better-sqlite3 stand-in of
// the SQL service, with every call the adapter sends recorded.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createSqlAdapter, type DbAdapter } from "../dbAdapter";
import type { SqlConnection } from "../sqlService";
import type { SqlValue } from "../sqlText";
import { createBetterSqliteOpener } from "./betterSqliteService";

export interface SentCall {
  kind: "execute" | "select";
  query: string;
  values: SqlValue[];
}

export interface TestDb {
  adapter: DbAdapter;
  sent: SentCall[];
  dispose(): Promise<void>;
}

export async function openTestDb(): Promise<TestDb> {
  const root = mkdtempSync(join(tmpdir(), "corvalinde-adapter-"));
  const service = createBetterSqliteOpener(root);
  const opened = await service.open("sqlite:test.db");
  const sent: SentCall[] = [];
  const connection: SqlConnection = {
    execute: (query, values) => {
      sent.push({ kind: "execute", query, values });
      return opened.execute(query, values);
    },
    select: (query, values) => {
      sent.push({ kind: "select", query, values });
      return opened.select(query, values);
    },
    close: () => opened.close(),
  };
  return {
    adapter: createSqlAdapter(connection),
    sent,
    async dispose() {
      service.closeAll();
      rmSync(root, { recursive: true, force: true });
    },
  };
}
