// Looking at and extending the schema through a `DbAdapter`. Table and column
// names given here come from the program's own lists, never from outside.

import type { DbAdapter, Row } from "./dbAdapter";
import { errorMentions } from "./errors";

/** True when a table of that name exists. */
export async function tableExists(db: DbAdapter, table: string): Promise<boolean> {
  const row = await db.getFirstAsync("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?;", [table]);
  return row !== null;
}

function columnNameOf(row: Row): string | null {
  for (const key of ["name", "Name", "NAME"]) {
    const value = row[key];
    if (typeof value === "string" && value !== "") return value;
  }
  const second = Object.values(row)[1];
  return typeof second === "string" && second !== "" ? second : null;
}

/**
 * The column names of a table; empty when the table does not exist (the
 * pragma answers no row for a missing table, and a table has a column).
 */
export async function listTableColumns(db: DbAdapter, table: string): Promise<string[]> {
  const rows = await db.getAllAsync(`PRAGMA table_info(${table});`);
  return rows.map(columnNameOf).filter((name): name is string => name !== null);
}

/** True when the table has the column (exact name). */
export async function hasColumn(db: DbAdapter, table: string, column: string): Promise<boolean> {
  return (await listTableColumns(db, table)).includes(column);
}

/**
 * Adds the columns of `entries` that the table lacks, reading its columns
 * once (`ensureColumn` for each missing one). Fails as `ensureColumn`.
 */
export async function ensureColumns(db: DbAdapter, table: string, entries: ReadonlyArray<readonly [string, string]>): Promise<void> {
  const columns = await listTableColumns(db, table);
  if (columns.length === 0) return;
  for (const [column, definition] of entries) {
    if (!columns.includes(column)) await ensureColumn(db, table, column, definition);
  }
}

export type ProbeResult = "present" | "no-table" | "no-column";

/**
 * Selects the column from the table: "present" when that succeeds (rows or
 * none), "no-table" or "no-column" when the engine says so; other failures
 * pass unchanged.
 */
export async function probeColumn(db: DbAdapter, table: string, column: string): Promise<ProbeResult> {
  try {
    await db.getFirstAsync(`SELECT "${column}" FROM "${table}" WHERE "${column}" IS NULL OR TRIM(COALESCE("${column}", '')) = '' LIMIT 1;`);
    return "present";
  } catch (error) {
    if (errorMentions(error, `no such table: ${table}`)) return "no-table";
    if (errorMentions(error, "no such column")) return "no-column";
    throw error;
  }
}

/** True when the probe finds the column; false for a missing table or column. */
export async function columnProbe(db: DbAdapter, table: string, column: string): Promise<boolean> {
  return (await probeColumn(db, table, column)) === "present";
}

/**
 * Adds the column when the table exists and lacks it. "duplicate column"
 * (added meanwhile by another connection) counts as done; a column still
 * missing after the ALTER fails with "Colonne <table>.<column> absente après
 * ALTER TABLE."; other failures pass unchanged.
 */
export async function ensureColumn(db: DbAdapter, table: string, column: string, definition: string): Promise<void> {
  const columns = await listTableColumns(db, table);
  if (columns.length === 0 || columns.includes(column)) return;
  try {
    await db.execAsync(`ALTER TABLE ${table} ADD COLUMN ${column} ${definition};`);
  } catch (error) {
    if (errorMentions(error, "duplicate column")) return;
    throw error;
  }
  if (!(await hasColumn(db, table, column))) throw new Error(`Colonne ${table}.${column} absente après ALTER TABLE.`);
}
