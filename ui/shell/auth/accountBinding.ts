// The binding of the signed-in user's local database, shared by sign-in,
// start-up and the retry. The session's synchronisation starts after it,
// once the user is shown (AuthProvider): its clean-up of the queue writes
// to the database, and the home page need not wait for that.

import { bindAccountDb, isCannotOpenDbError } from "../../data/account/accountDb";

/** Name of the performance mark set each time a binding ends. */
export const ACCOUNT_BOUND_MARK = "account-db-bound";

/**
 * Binds and opens the user's database (nothing to do when already bound and
 * open). A database file that cannot be opened gets one more try, its
 * folders prepared again; the file and its -wal and -shm companions are
 * never touched. Rejects with the failure of the binding.
 */
export async function bindAccount(userId: string | number): Promise<void> {
  try {
    await bindAccountDb(userId);
  } catch (error) {
    if (!isCannotOpenDbError(error)) throw error;
    await bindAccountDb(userId);
  }
  // The end of the binding on the page's timeline (the start-up benchmark reads it).
  performance.mark(ACCOUNT_BOUND_MARK);
}
