// The SQL database service as the data store uses it: one opened database
// (load {db: "sqlite:<path relative to the configuration folder>"}, then
// execute / select {db, query, values} on that connection, close {db}).
// Placeholders are "$1", "$2", ...; values are null, text or number;
// failures reject with the engine's message. The program reaches the host's
// service through ui/platform/sql.ts.

import { loadDatabase } from "../../platform/sql";
import type { SqlValue } from "./sqlText";

export type Row = Record<string, unknown>;

/** One opened database: what `createSqlAdapter` is given. */
export interface SqlConnection {
  execute(query: string, values: SqlValue[]): Promise<unknown>;
  /** Runs each statement in turn, without values, in one exchange; stops at the first failure. Optional. */
  executeBatch?(queries: string[]): Promise<unknown>;
  /** Runs one statement once per list of values in one exchange, all or nothing. Optional. */
  executeRows?(query: string, rows: SqlValue[][]): Promise<unknown>;
  /** Runs each statement with its own values in one exchange, all or nothing. Optional. */
  executeGroup?(statements: { query: string; values: SqlValue[] }[]): Promise<unknown>;
  select(query: string, values: SqlValue[]): Promise<Row[]>;
  /** Runs each select without values in one exchange: its rows or its failure, in order. Optional. */
  selectBatch?(queries: string[]): Promise<Array<Row[] | { error: string }>>;
  close(): Promise<void>;
}

/** Opens a database by its connection text ("sqlite:" + relative path). */
export type OpenSql = (connectionText: string) => Promise<SqlConnection>;

/** The host's SQL service through the bridge. */
export const openBridgeSql: OpenSql = (connectionText) => loadDatabase(connectionText);
