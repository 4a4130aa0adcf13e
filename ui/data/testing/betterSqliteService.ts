// Test stand-in of the host's SQL service over better-sqlite3, with the same
// contract: "sqlite:" + a path relative to a configuration folder (created
// when missing), "$n" placeholders, one connection per opened database, the
// engine's message as a string on failure.

import Database from "better-sqlite3";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import type { OpenSql, Row, SqlConnection } from "../sqlService";
import type { SqlValue } from "../sqlText";

function bind(values: SqlValue[]): Record<string, SqlValue> {
  const named: Record<string, SqlValue> = {};
  values.forEach((value, index) => {
    named[String(index + 1)] = value;
  });
  return named;
}

function text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function connectionOf(handle: Database.Database): SqlConnection {
  return {
    async execute(query, values) {
      try {
        let statement: Database.Statement;
        try {
          statement = handle.prepare(query);
        } catch (error) {
          // A piece holding several statements (a comment glued to it) runs whole.
          if (values.length === 0 && text(error).includes("more than one statement")) {
            handle.exec(query);
            return;
          }
          throw error;
        }
        statement.run(bind(values));
      } catch (error) {
        throw text(error);
      }
    },
    async select(query, values) {
      try {
        const statement = handle.prepare(query);
        if (!statement.reader) {
          statement.run(bind(values));
          return [];
        }
        return statement.all(bind(values)) as Row[];
      } catch (error) {
        throw text(error);
      }
    },
    async close() {
      handle.close();
    },
  };
}

/** Opens databases under `configDir`; `closeAll` closes every one still open. */
export function createBetterSqliteOpener(configDir: string): { open: OpenSql; closeAll(): void } {
  const handles: Database.Database[] = [];
  return {
    async open(connectionText) {
      if (!connectionText.startsWith("sqlite:")) throw "invalid connection text";
      const path = join(configDir, connectionText.slice("sqlite:".length));
      mkdirSync(dirname(path), { recursive: true });
      const handle = new Database(path);
      handles.push(handle);
      return connectionOf(handle);
    },
    closeAll() {
      for (const handle of handles) if (handle.open) handle.close();
    },
  };
}
