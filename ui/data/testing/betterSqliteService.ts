// Test stand-in of the host's SQL service over better-sqlite3: the same
// load / execute / select / close interface, "$n" placeholders, one
// connection per loaded database, files relative to a configuration folder.

import Database from "better-sqlite3";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Row, SqlService } from "../sqlService";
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

export function createBetterSqliteService(configDir: string): SqlService & { closeAll(): void } {
  const open = new Map<string, Database.Database>();
  const connection = (db: string): Database.Database => {
    const handle = open.get(db);
    if (!handle) throw `database ${db} not loaded`;
    return handle;
  };
  return {
    async load(db) {
      if (!db.startsWith("sqlite:")) throw "invalid connection text";
      if (!open.has(db)) {
        const path = join(configDir, db.slice("sqlite:".length));
        mkdirSync(dirname(path), { recursive: true });
        open.set(db, new Database(path));
      }
      return db;
    },
    async execute(db, query, values) {
      try {
        const handle = connection(db);
        let statement: Database.Statement;
        try {
          statement = handle.prepare(query);
        } catch (error) {
          // A piece holding several statements (a comment glued to it) runs whole.
          if (values.length === 0 && text(error).includes("more than one statement")) {
            handle.exec(query);
            return [0, 0];
          }
          throw error;
        }
        const info = statement.run(bind(values));
        return [info.changes, Number(info.lastInsertRowid)];
      } catch (error) {
        throw text(error);
      }
    },
    async select(db, query, values) {
      try {
        const statement = connection(db).prepare(query);
        if (!statement.reader) {
          statement.run(bind(values));
          return [];
        }
        return statement.all(bind(values)) as Row[];
      } catch (error) {
        throw text(error);
      }
    },
    async close(db) {
      open.get(db)?.close();
      open.delete(db);
    },
    closeAll() {
      for (const handle of open.values()) handle.close();
      open.clear();
    },
  };
}
