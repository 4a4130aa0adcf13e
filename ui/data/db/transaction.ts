// Transactions on the account database (isolation: see serial.ts).

import type { DbAdapter } from "./dbAdapter";
import { sessionStateOf, withExclusiveDb } from "./serial";

let savepointCount = 0;

/**
 * Runs `fn` inside a transaction of `db` and yields its result. `fn` receives
 * the handle to use for every statement of the transaction (pass it on to the
 * repositories it calls). On a shared handle the transaction holds the
 * connection for itself (other flows wait); inside a session that already has
 * a transaction it becomes a savepoint of it. On failure of `fn` or of the
 * COMMIT the transaction is rolled back and the failure passed on; when the
 * ROLLBACK itself fails, its error is the one passed on.
 */
export function withTransaction<T>(db: DbAdapter, fn: (tx: DbAdapter) => Promise<T>): Promise<T> {
  return withExclusiveDb(db, async (tx) => {
    const state = sessionStateOf(tx);
    if (state && state.transactionDepth > 0) return inSavepoint(tx, fn, state);
    if (state) state.transactionDepth++;
    let committed = false;
    try {
      const result = await inTransaction(tx, fn);
      committed = true;
      return result;
    } finally {
      if (state) {
        state.transactionDepth--;
        const actions = state.afterCommit.splice(0);
        if (committed) for (const action of actions) action();
      }
    }
  });
}

/**
 * Runs `action` once the transaction that `db` belongs to has committed (its
 * outermost COMMIT), and never when it rolls back; at once when `db` is in no
 * transaction. An action registered inside a savepoint that rolls back is
 * dropped with it.
 */
export function afterCommit(db: DbAdapter, action: () => void): void {
  const state = sessionStateOf(db);
  if (state && state.transactionDepth > 0) state.afterCommit.push(action);
  else action();
}

async function inTransaction<T>(tx: DbAdapter, fn: (tx: DbAdapter) => Promise<T>): Promise<T> {
  await tx.execAsync("BEGIN TRANSACTION;");
  let result: T;
  try {
    result = await fn(tx);
    await tx.execAsync("COMMIT;");
  } catch (error) {
    await tx.execAsync("ROLLBACK;");
    throw error;
  }
  return result;
}

async function inSavepoint<T>(tx: DbAdapter, fn: (tx: DbAdapter) => Promise<T>, state: { transactionDepth: number; afterCommit: (() => void)[] }): Promise<T> {
  const name = `tx_${++savepointCount}`;
  const pending = state.afterCommit.length;
  await tx.execAsync(`SAVEPOINT ${name};`);
  state.transactionDepth++;
  try {
    const result = await fn(tx);
    await tx.execAsync(`RELEASE ${name};`);
    return result;
  } catch (error) {
    state.afterCommit.splice(pending);
    await tx.execAsync(`ROLLBACK TO ${name};`);
    await tx.execAsync(`RELEASE ${name};`);
    throw error;
  } finally {
    state.transactionDepth--;
  }
}
