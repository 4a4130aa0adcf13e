// The database handle of the bound account and the adapter that lays it over
// one connection of the SQL service.

import type { Row, SqlConnection } from "./sqlService";
import type { SqlValue } from "./sqlText";
import { errorText } from "./errors";
import { normalizeSqlParams, paramsOfCall, splitSqlScript, toNumberedPlaceholders } from "./sqlText";

export type { Row } from "./sqlService";

/** The rows of one select of several, or the text of its failure. */
export type RowsOrError = Row[] | { error: string };

/** One statement with its values ("?" placeholders), for `runGroupAsync`. */
export interface SqlStatement {
  sql: string;
  params: readonly unknown[];
}

/**
 * The database handle. Placeholders are "?"; values may be given as one list
 * or as separate arguments. Every failure is the SQL service's own, unchanged.
 */
export interface DbAdapter {
  /** Runs each statement of a script in turn, without values; stops at the first failure. */
  execAsync(sql: string): Promise<void>;
  /** Runs the text once with values; without any value argument behaves as `execAsync`. */
  runAsync(sql: string, ...params: unknown[]): Promise<void>;
  /**
   * Runs the one statement `sql` once for each list of values of `rows`, all
   * or nothing: a failing row undoes the rows before it (not what ran before
   * the call) and its failure is passed on.
   */
  runRowsAsync(sql: string, rows: readonly (readonly unknown[])[]): Promise<void>;
  /**
   * Runs each statement with its own values, in turn, all or nothing: a
   * failing statement undoes those before it (not what ran before the call)
   * and its failure is passed on. Writes that belong together land together,
   * in one exchange and, outside a transaction, one commit.
   */
  runGroupAsync(statements: readonly SqlStatement[]): Promise<void>;
  /** The first row of a select, or null when there is none. */
  getFirstAsync<T = Row>(sql: string, ...params: unknown[]): Promise<T | null>;
  /** Every row of a select (possibly none). */
  getAllAsync<T = Row>(sql: string, ...params: unknown[]): Promise<T[]>;
  /**
   * Every row of each select of `queries` (no values), in order: a failing
   * one gives its failure's text at its place and the others still run.
   */
  getAllOfEachAsync(queries: readonly string[]): Promise<RowsOrError[]>;
  /** Closes the connection. */
  close(): Promise<void>;
}

/** Builds the adapter of one opened connection. */
export function createSqlAdapter(connection: SqlConnection): DbAdapter {
  // A script's statements go to the service in one exchange when it offers
  // that; the service runs them in turn and stops at the first failure, as
  // one call per statement would.
  const execAsync = async (sql: string): Promise<void> => {
    const statements = splitSqlScript(sql);
    if (statements.length > 1 && connection.executeBatch) {
      await connection.executeBatch(statements);
      return;
    }
    for (const statement of statements) await connection.execute(statement, []);
  };
  const select = (sql: string, args: unknown[]): Promise<Row[]> =>
    connection.select(toNumberedPlaceholders(sql), normalizeSqlParams(paramsOfCall(args) ?? []));
  // Without the service's rows or group call, one call per statement inside a savepoint.
  const runOneByOne = async (name: string, statements: { query: string; values: SqlValue[] }[]): Promise<void> => {
    await connection.execute(`SAVEPOINT ${name}`, []);
    try {
      for (const { query, values } of statements) await connection.execute(query, values);
    } catch (error) {
      await connection.execute(`ROLLBACK TO ${name}`, []);
      await connection.execute(`RELEASE ${name}`, []);
      throw error;
    }
    await connection.execute(`RELEASE ${name}`, []);
  };
  return {
    execAsync,
    async runRowsAsync(sql, rows) {
      if (rows.length === 0) return;
      const query = toNumberedPlaceholders(sql);
      const values = rows.map((row) => normalizeSqlParams(row));
      await (connection.executeRows ? connection.executeRows(query, values) : runOneByOne("run_rows", values.map((row) => ({ query, values: row }))));
    },
    async runGroupAsync(statements) {
      if (statements.length === 0) return;
      const group = statements.map(({ sql, params }) => ({ query: toNumberedPlaceholders(sql), values: normalizeSqlParams(params) }));
      await (connection.executeGroup ? connection.executeGroup(group) : runOneByOne("run_group", group));
    },
    async runAsync(sql, ...args) {
      const params = paramsOfCall(args);
      if (params === null) return execAsync(sql);
      await connection.execute(toNumberedPlaceholders(sql), normalizeSqlParams(params));
    },
    async getFirstAsync<T = Row>(sql: string, ...args: unknown[]) {
      const rows = await select(sql, args);
      return (rows[0] ?? null) as T | null;
    },
    async getAllAsync<T = Row>(sql: string, ...args: unknown[]) {
      return (await select(sql, args)) as T[];
    },
    async getAllOfEachAsync(queries) {
      // Every select in one exchange when the service offers it.
      if (connection.selectBatch) return connection.selectBatch([...queries]);
      const answers: RowsOrError[] = [];
      for (const query of queries) answers.push(await select(query, []).catch((error: unknown) => ({ error: errorText(error) })));
      return answers;
    },
    close: () => connection.close(),
  };
}
