// A new database is created from a stored copy of the last version's schema
// and built-in rows; it must end exactly as a database migrated version by
// version. WRITE_LAST_VERSION_SCHEMA=1 writes the copy afresh from such a
// migration (after a change of the migrations).

import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { createSqlAdapter, type DbAdapter } from "../db/dbAdapter";
import type { SqlConnection } from "../db/sqlService";
import { harnessAppDataFolder } from "../testing/harnessDataHost";
import { openDatabaseFile } from "../testing/harnessSql";
import { setDataHost } from "../db/dataHost";
import { createHarnessDataHost } from "../testing/harnessDataHost";
import { migrateStepByStep, runMigrations } from "./migrations";
import { readSchemaMark } from "./schemaRepair";

const FOLDER = "schema-compare";
const opened: { connection: SqlConnection; path: string }[] = [];

/** A fresh database file under the application data folder, set up as an account database is. */
async function freshDatabase(name: string): Promise<{ db: DbAdapter; relativeDbPath: string }> {
  const relativeDbPath = `${FOLDER}/${process.pid}-${name}.db`;
  const path = join(harnessAppDataFolder(), relativeDbPath);
  for (const suffix of ["", "-wal", "-shm"]) rmSync(path + suffix, { force: true });
  const connection = await openDatabaseFile(path);
  opened.push({ connection, path });
  const db = createSqlAdapter(connection);
  await db.execAsync("PRAGMA foreign_keys = ON;\nPRAGMA journal_mode = WAL;\nPRAGMA busy_timeout = 5000;");
  return { db, relativeDbPath };
}

afterEach(async () => {
  for (const { connection, path } of opened.splice(0)) {
    await connection.close();
    for (const suffix of ["", "-wal", "-shm"]) rmSync(path + suffix, { force: true });
  }
});

interface MasterRow {
  type: string;
  name: string;
  tbl_name: string;
  sql: string | null;
}

/** Values written at migration time: their moment differs from one run to the next. */
const MOMENT_COLUMNS = new Set(["created_at", "updated_at", "applied_at"]);

async function master(db: DbAdapter): Promise<MasterRow[]> {
  return db.getAllAsync<MasterRow>("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;");
}

/** Every table's rows, moments left out, in a stable order. */
async function rowsWithoutMoments(db: DbAdapter): Promise<Record<string, Record<string, unknown>[]>> {
  const rows: Record<string, Record<string, unknown>[]> = {};
  for (const { name } of (await master(db)).filter((row) => row.type === "table")) {
    const all = await db.getAllAsync<Record<string, unknown>>(`SELECT * FROM "${name}" ORDER BY 1, 2;`);
    rows[name] = all.map((row) => Object.fromEntries(Object.entries(row).filter(([column]) => !MOMENT_COLUMNS.has(column))));
  }
  return rows;
}

function sqlLiteral(value: unknown, column: string): string {
  if (value === null || value === undefined) return "NULL";
  if (typeof value === "number") return String(value);
  const text = String(value);
  if (MOMENT_COLUMNS.has(column)) {
    if (/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(text)) return "datetime('now')";
    if (/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(text)) return "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
  }
  return `'${text.replace(/'/g, "''")}'`;
}

/** The script that recreates `db`'s schema and rows: its objects in their order, then its rows with the moment of creation. */
async function scriptOf(db: DbAdapter): Promise<string> {
  const objects = await master(db);
  const statements = objects.filter((row) => row.sql !== null && row.name !== "sqlite_sequence").map((row) => `${row.sql};`);
  for (const { name } of objects.filter((row) => row.type === "table")) {
    for (const row of await db.getAllAsync<Record<string, unknown>>(`SELECT * FROM "${name}" ORDER BY rowid;`)) {
      const columns = Object.keys(row);
      statements.push(`INSERT INTO "${name}" (${columns.join(", ")}) VALUES (${columns.map((c) => sqlLiteral(row[c], c)).join(", ")});`);
    }
  }
  return statements.join("\n");
}

/** The text as a TypeScript template literal, kept readable line by line. */
function asTemplateLiteral(text: string): string {
  return `\`${text.replace(/\\/g, "\\\\").replace(/`/g, "\\`").replace(/\$\{/g, "\\${")}\``;
}

describe("a database created at the last version", () => {
  it("has exactly the schema and built-in rows of one migrated version by version, in one exchange", async () => {
    setDataHost(createHarnessDataHost());
    const migrated = await freshDatabase("migrated");
    await migrateStepByStep(migrated.db, { relativeDbPath: migrated.relativeDbPath });
    if (process.env.WRITE_LAST_VERSION_SCHEMA) {
      const script = await scriptOf(migrated.db);
      writeFileSync(
        join(__dirname, "lastVersionSchema.ts"),
        `// The last version's schema and built-in rows, as migrating an empty database\n` +
          `// version by version leaves them (objects in their order, rows as created).\n` +
          `// Written by lastVersionSchema.test.ts with WRITE_LAST_VERSION_SCHEMA=1; do not edit.\n\n` +
          `export const LAST_VERSION_SCHEMA_SQL = ${asTemplateLiteral(script)};\n`,
      );
      return;
    }

    const created = await freshDatabase("created");
    const calls: string[] = [];
    const counted: DbAdapter = {
      ...created.db,
      execAsync: (sql) => (calls.push("exec"), created.db.execAsync(sql)),
      runAsync: (sql, ...args) => (calls.push("run"), created.db.runAsync(sql, ...args)),
      getFirstAsync: (sql, ...args) => (calls.push("select"), created.db.getFirstAsync(sql, ...args)),
      getAllAsync: (sql, ...args) => (calls.push("select"), created.db.getAllAsync(sql, ...args)),
    };
    await runMigrations(counted, { relativeDbPath: created.relativeDbPath });
    // The mark read, the creation, the cookie read and the mark written.
    expect(calls).toEqual(["select", "exec", "select", "exec"]);

    expect(await master(created.db)).toEqual(await master(migrated.db));
    expect(await rowsWithoutMoments(created.db)).toEqual(await rowsWithoutMoments(migrated.db));
    expect((await readSchemaMark(created.db)).complete).toBe(true);
  });
});
