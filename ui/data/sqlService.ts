// The SQL database service of the host, as the data store uses it.
//
// load {db: "sqlite:<path relative to the configuration folder>"} -> the db
// text to use in later calls; execute {db, query, values} -> [rowsAffected,
// lastInsertId]; select {db, query, values} -> rows (objects keyed by column
// name); close {db}. Placeholders are "$1", "$2", ...; values are null, text
// or number. Failures reject with the engine's message.

import { invoke } from "../platform/bridge";
import type { SqlValue } from "./sqlText";

export type Row = Record<string, unknown>;

export interface SqlService {
  load(db: string): Promise<string>;
  execute(db: string, query: string, values: SqlValue[]): Promise<[number, number]>;
  select(db: string, query: string, values: SqlValue[]): Promise<Row[]>;
  close(db: string): Promise<void>;
}

/** One opened database of the service: what `createSqlAdapter` is given. */
export interface SqlConnection {
  execute(query: string, values: SqlValue[]): Promise<unknown>;
  select(query: string, values: SqlValue[]): Promise<Row[]>;
  close(): Promise<void>;
}

/** The service reached through the host bridge ("plugin:sql|..."). */
export const bridgeSqlService: SqlService = {
  load: (db) => invoke<string>("plugin:sql|load", { db }),
  execute: (db, query, values) => invoke<[number, number]>("plugin:sql|execute", { db, query, values }),
  select: (db, query, values) => invoke<Row[]>("plugin:sql|select", { db, query, values }),
  close: async (db) => {
    await invoke("plugin:sql|close", { db });
  },
};

/** Opens `connectionText` ("sqlite:" + relative path) on `service`; fails with the service's error. */
export async function openSqlConnection(service: SqlService, connectionText: string): Promise<SqlConnection> {
  const db = await service.load(connectionText);
  return {
    execute: (query, values) => service.execute(db, query, values),
    select: (query, values) => service.select(db, query, values),
    close: () => service.close(db),
  };
}
