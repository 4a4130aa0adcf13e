// Looking at and extending the schema through a `DbAdapter`. Table and column
// names given here come from the program's own lists, never from outside.

import type { DbAdapter, Row } from "../db/dbAdapter";
import { errorMentions } from "../db/errors";
import { splitSqlScript } from "../db/sqlText";

const CREATE_IF_MISSING = /^CREATE\s+(?:UNIQUE\s+)?(?:TABLE|INDEX|TRIGGER)\s+IF\s+NOT\s+EXISTS\s+([A-Za-z_][A-Za-z0-9_]*)/i;

/** The names of the objects that a script's "CREATE ... IF NOT EXISTS" statements create. */
export function createdObjectNames(script: string): string[] {
  return splitSqlScript(script)
    .map((statement) => CREATE_IF_MISSING.exec(statement)?.[1])
    .filter((name): name is string => name !== undefined);
}

/**
 * Runs a script of "CREATE ... IF NOT EXISTS" statements, skipping those
 * whose object already exists: the same effect as running every statement,
 * with a call only for what is missing. Other statements always run.
 * `existing`, when given, holds the names already known to exist (read by
 * the caller since nothing changed them); else they are looked up in one
 * read. True when a statement ran. Fails with the first failing statement's
 * error.
 */
export async function execCreateIfMissing(db: DbAdapter, script: string, existing?: ReadonlySet<string>): Promise<boolean> {
  const statements = splitSqlScript(script);
  const names = statements.map((statement) => CREATE_IF_MISSING.exec(statement)?.[1] ?? null);
  const known = existing ?? (await readSchemaState(db, createdObjectNames(script), [])).objects;
  let ran = false;
  for (let i = 0; i < statements.length; i++) {
    const name = names[i];
    if (name !== null && known.has(name)) continue;
    await db.execAsync(statements[i]);
    ran = true;
  }
  return ran;
}

export interface SchemaState {
  /** The names among those asked that exist (tables, indexes, triggers, views). */
  objects: Set<string>;
  /** The columns of each existing table among those asked. */
  columns: Map<string, string[]>;
}

/** Which of `names` exist and the columns of the existing `tables`, in one read. */
export async function readSchemaState(db: DbAdapter, names: readonly string[], tables: readonly string[]): Promise<SchemaState> {
  const state: SchemaState = { objects: new Set(), columns: new Map() };
  if (names.length === 0 && tables.length === 0) return state;
  const marks = (list: readonly string[]) => list.map(() => "?").join(", ");
  const rows = await db.getAllAsync<{ tbl: string; col: string | null }>(
    `SELECT name AS tbl, NULL AS col FROM sqlite_master WHERE name IN (${marks(names)})
UNION ALL SELECT m.name AS tbl, p.name AS col FROM sqlite_master AS m, pragma_table_info(m.name) AS p WHERE m.type = 'table' AND m.name IN (${marks(tables)});`,
    [...names, ...tables],
  );
  for (const row of rows) {
    if (row.col === null) {
      state.objects.add(row.tbl);
      continue;
    }
    if (!state.columns.has(row.tbl)) state.columns.set(row.tbl, []);
    state.columns.get(row.tbl)!.push(row.col);
  }
  return state;
}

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
 * The columns of several tables in one statement: table -> column names, an
 * existing table only (a missing table has no entry).
 */
export async function listColumnsOfTables(db: DbAdapter, tables: readonly string[]): Promise<Map<string, string[]>> {
  const rows = await db.getAllAsync<{ tbl: string; col: string }>(
    `SELECT m.name AS tbl, p.name AS col FROM sqlite_master AS m, pragma_table_info(m.name) AS p WHERE m.type = 'table' AND m.name IN (${tables.map(() => "?").join(", ")}) ORDER BY m.name, p.cid;`,
    [...tables],
  );
  const columns = new Map<string, string[]>();
  for (const row of rows) {
    if (!columns.has(row.tbl)) columns.set(row.tbl, []);
    columns.get(row.tbl)!.push(row.col);
  }
  return columns;
}

/**
 * Adds, table by table and column by column in the given order, the columns
 * that an existing table lacks (read once for all the tables, or `existing`
 * when the caller has read them since nothing changed them; `ensureColumn`
 * for each missing one). Fails as `ensureColumn`.
 */
export async function ensureColumns(
  db: DbAdapter,
  additions: ReadonlyArray<readonly [string, ReadonlyArray<readonly [string, string]>]>,
  existing?: ReadonlyMap<string, readonly string[]>,
): Promise<void> {
  const columnsOf =
    existing ??
    (await listColumnsOfTables(
      db,
      additions.map(([table]) => table),
    ));
  for (const [table, entries] of additions) {
    const columns = columnsOf.get(table);
    if (!columns) continue;
    for (const [column, definition] of entries) {
      if (!columns.includes(column)) await ensureColumn(db, table, column, definition);
    }
  }
}

export type ProbeResult = "present" | "no-table" | "no-column";

/**
 * Selects the column from the table: "present" when that succeeds (rows or
 * none), "no-table" or "no-column" when the engine says so; other failures
 * pass unchanged. The column is quoted with backticks: SQLite reads a
 * double-quoted name it cannot resolve as a string literal, which would make
 * a missing column look present.
 */
export async function probeColumn(db: DbAdapter, table: string, column: string): Promise<ProbeResult> {
  try {
    await db.getFirstAsync(`SELECT \`${column}\` FROM "${table}" WHERE \`${column}\` IS NULL OR TRIM(COALESCE(\`${column}\`, '')) = '' LIMIT 1;`);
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
