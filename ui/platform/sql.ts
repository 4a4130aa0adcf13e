// The page's client of the host's SQL service ("plugin:sql|...").
//
// A database is named "sqlite:" + its path relative to the application
// configuration folder; the file is created when missing. Every call of one
// database runs on the same connection in the order made, so a PRAGMA or a
// BEGIN holds for the calls after it. Placeholders are "$1", "$2", ...
// bound by position. Failures reject with SQLite's own message as a string
// ("no such column: x", "database is locked").

import { invoke } from "./bridge";

/** A bound value: booleans are stored as 0/1, integral numbers as integers. */
export type SqlValue = null | string | number | boolean;
/** A row: column name to value; a blob column comes back as its bytes (0-255). */
export type SqlRow = Record<string, string | number | null | number[]>;

export interface SqlExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** One statement of a group call, with its values. */
export interface SqlGroupStatement {
  query: string;
  values: readonly SqlValue[];
}

export interface SqlConnection {
  /** The connection text, as given to `loadDatabase`. */
  readonly db: string;
  /** Runs every statement of `query`; rowsAffected counts them all. */
  execute(query: string, values?: readonly SqlValue[]): Promise<SqlExecuteResult>;
  /**
   * Runs each text of `queries` in turn, without values, in one call: as one
   * `execute` per text would, stopping at the first failure (the texts that
   * already ran stay done).
   */
  executeBatch(queries: readonly string[]): Promise<SqlExecuteResult>;
  /**
   * Runs the one statement `query` once for each list of values of `rows`,
   * in one call (prepared once by the host); all or nothing: a failing row
   * undoes the rows of the call before it.
   */
  executeRows(query: string, rows: readonly (readonly SqlValue[])[]): Promise<SqlExecuteResult>;
  /**
   * Runs each statement of `statements` with its own values, in turn, in one
   * call; all or nothing (outside a transaction, one commit). Each query is
   * exactly one statement that neither begins nor ends a transaction.
   */
  executeGroup(statements: readonly SqlGroupStatement[]): Promise<SqlExecuteResult>;
  /** Runs `query` and resolves with its rows (those of every statement). */
  select<T = SqlRow>(query: string, values?: readonly SqlValue[]): Promise<T[]>;
  /**
   * Runs each text of `queries` in turn as `select` would, without values, in
   * one call: one answer per text, in order, its rows or its failure.
   */
  selectBatch(queries: readonly string[]): Promise<Array<SqlRow[] | { error: string }>>;
  /** Closes the connection once the calls already made have run. */
  close(): Promise<void>;
}

/** Opens (creating when missing) the database named by `db`, e.g. "sqlite:accounts/u1/app.db". */
export async function loadDatabase(db: string): Promise<SqlConnection> {
  const loaded = await invoke<string>("plugin:sql|load", { db });
  return {
    db: loaded,
    async execute(query, values = []) {
      const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute", { db: loaded, query, values });
      return { rowsAffected, lastInsertId };
    },
    async executeBatch(queries) {
      const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute_batch", { db: loaded, queries });
      return { rowsAffected, lastInsertId };
    },
    async executeRows(query, rows) {
      const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute_rows", { db: loaded, query, rows });
      return { rowsAffected, lastInsertId };
    },
    async executeGroup(statements) {
      const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute_group", { db: loaded, statements });
      return { rowsAffected, lastInsertId };
    },
    select<T>(query: string, values: readonly SqlValue[] = []) {
      return invoke<T[]>("plugin:sql|select", { db: loaded, query, values });
    },
    selectBatch(queries) {
      return invoke<Array<SqlRow[] | { error: string }>>("plugin:sql|select_batch", { db: loaded, queries });
    },
    async close() {
      await invoke("plugin:sql|close", { db: loaded });
    },
  };
}

/** Closes every database the page has opened. */
export async function closeAllDatabases(): Promise<void> {
  await invoke("plugin:sql|close", {});
}

/**
 * Copies the loaded database `db`, as committed, into the file named by
 * `target` ("sqlite:" + a path relative to the configuration folder, never a
 * database in use or one of its companion files): a consistent copy made
 * while the database stays in use, without any other opening of its files,
 * put in place only once whole. Rejects while a transaction is open on it,
 * and over an existing file that is not an SQLite database (left as it was).
 */
export async function backupDatabase(db: string, target: string): Promise<void> {
  await invoke("plugin:sql|backup", { db, target });
}
