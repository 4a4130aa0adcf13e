// How a repository reaches the database: the bound account's shared handle
// (`getDb`) by default, or a transaction's handle when it runs inside one.

import { getDb } from "../account/accountDb";
import type { DbAdapter } from "../db/dbAdapter";
import { withRowUpdate } from "../db/serial";

/** Yields the handle that a repository operation uses for its statements. */
export type DbSource = () => Promise<DbAdapter>;

/** The source that always yields `db`. */
export function sourceOf(db: DbAdapter): DbSource {
  return async () => db;
}

/**
 * Builds a repository over `getDb` and adds `using(handle)`, which gives the
 * same repository bound to another handle: the one `withTransaction` passes
 * its function, so that every statement of the transaction runs on it.
 */
export function boundRepository<R extends object>(make: (db: DbSource) => R): R & { using(db: DbAdapter): R } {
  return Object.assign(make(getDb), { using: (db: DbAdapter) => make(sourceOf(db)) });
}

/**
 * Runs `fn`, a read of stored rows and the write that depends on it, as one
 * step on the handle of `source` (`withRowUpdate`): `fn` gets the repository
 * made by `make` over that step's handle, and the handle itself, and must use
 * only them. Yields `fn`'s result or failure.
 */
export async function updateInOneStep<R, T>(source: DbSource, make: (db: DbSource) => R, fn: (repo: R, db: DbAdapter) => Promise<T>): Promise<T> {
  return withRowUpdate(await source(), (db) => fn(make(sourceOf(db)), db));
}
