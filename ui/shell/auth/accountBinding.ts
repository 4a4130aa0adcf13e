// The binding of the signed-in user's local database, shared by sign-in,
// start-up and the retry. The session's synchronisation starts after it,
// once the user is shown (AuthProvider): its clean-up of the queue writes
// to the database, and the home page need not wait for that.
// The database's code (its schema, migrations and repairs) is a module of
// its own, fetched at the first binding or ahead once the sign-in form
// shows: the first screen is drawn without evaluating it.

import { errorMessage } from "../api/apiClient";

const accountDb = () => import("../../data/account/accountDb");

/** Name of the performance mark set each time a binding ends. */
export const ACCOUNT_BOUND_MARK = "account-db-bound";

/**
 * Binds and opens the user's database (nothing to do when already bound and
 * open). A database file that cannot be opened gets one more try, its
 * folders prepared again; the file and its -wal and -shm companions are
 * never touched. Rejects with the failure of the binding.
 */
export function bindAccount(userId: string | number): Promise<void> {
  return bindWith(async (id) => (await accountDb()).bindAccountDb(id), userId);
}

/**
 * The retry that the user asks for: as `bindAccount`, except that a bound
 * database is closed and opened again (`retryAccountDb`), so that the retry
 * really starts over.
 */
export function retryAccountBinding(userId: string | number): Promise<void> {
  return bindWith(async (id) => (await accountDb()).retryAccountDb(id), userId);
}

/** Fetches the database's code now, for a binding soon to come (a stored sign-in being restored). */
export function fetchAccountDbAhead(): void {
  accountDb().catch(() => undefined);
}

/** Closes and forgets the bound database, if any (see unbindAccountDb). */
export async function unbindAccount(): Promise<void> {
  await (await accountDb()).unbindAccountDb();
}

/** What the banner says when the retry failed: which step failed, then the failure's own text. */
export function retryFailureMessage(error: unknown): string {
  return `Nouvelle ouverture de la base locale impossible : ${errorMessage(error)}`;
}

async function bindWith(open: (userId: string | number) => Promise<void>, userId: string | number): Promise<void> {
  try {
    await open(userId);
  } catch (error) {
    if (!(await accountDb()).isCannotOpenDbError(error)) throw error;
    await open(userId);
  }
  // The end of the binding on the page's timeline (the start-up benchmark reads it).
  performance.mark(ACCOUNT_BOUND_MARK);
}
