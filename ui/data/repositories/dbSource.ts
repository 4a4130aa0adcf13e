// How a repository reaches the database: the bound account's shared handle
// (`getDb`) by default, or a transaction's handle when it runs inside one.

import { getDb } from "../account/accountDb";
import type { DbAdapter } from "../db/dbAdapter";

/** Yields the handle that a repository operation uses for its statements. */
export type DbSource = () => Promise<DbAdapter>;

/**
 * Builds a repository over `getDb` and adds `using(handle)`, which gives the
 * same repository bound to another handle: the one `withTransaction` passes
 * its function, so that every statement of the transaction runs on it.
 */
export function boundRepository<R extends object>(make: (db: DbSource) => R): R & { using(db: DbAdapter): R } {
  return Object.assign(make(getDb), { using: (db: DbAdapter) => make(async () => db) });
}
