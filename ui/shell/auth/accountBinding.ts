// The binding of the signed-in user's local database, shared by sign-in,
// start-up and the retry.

import { bindAccountDb, isCannotOpenDbError } from "../../data/account/accountDb";
import { startSessionSync } from "./sessionSync";

/** Name of the performance mark set each time a binding ends. */
export const ACCOUNT_BOUND_MARK = "account-db-bound";

/**
 * Binds and opens the user's database (nothing to do when already bound and
 * open), then switches the session synchronisation on. A database file that
 * cannot be opened gets one more try, its folders prepared again; the file
 * and its -wal and -shm companions are never touched. Rejects with the
 * failure of the binding or of the synchronisation's start.
 */
export async function bindAccount(userId: string | number): Promise<void> {
  try {
    await bindAccountDb(userId);
  } catch (error) {
    if (!isCannotOpenDbError(error)) throw error;
    await bindAccountDb(userId);
  }
  // The end of the binding on the page's timeline (the start-up benchmark
  // reads it: the synchronisation's own writes follow at once).
  performance.mark(ACCOUNT_BOUND_MARK);
  await startSessionSync();
}
