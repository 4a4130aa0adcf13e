// The frame of a pull on the account database: the connection is held for
// the pull alone, foreign keys are off while records arrive in any order,
// per-row checkpoints are held back, and afterwards one checkpoint, foreign
// keys back on and the local reference repair.

import { getDb } from "../data/account/accountDb";
import type { DbAdapter } from "../data/db/dbAdapter";
import { errorText } from "../data/db/errors";
import { withExclusiveDb } from "../data/db/serial";
import { resumePullCheckpoints, suspendPullCheckpoints } from "./pullCheckpoints";
import { repairLocalReferences } from "./referenceRepair";
import { syncLog } from "./syncLog";

/**
 * Runs `fn` with a handle of `db` (the bound account's database by default)
 * that no other flow uses meanwhile. Whatever `fn` does, the checkpoints are
 * resumed, foreign keys switched back on and the references repaired; a
 * failure of those two is logged ("Réparation FK post-pull ignorée") and
 * ignored. Yields `fn`'s result or failure.
 */
export async function withPullSession<T>(fn: (session: DbAdapter) => Promise<T>, db?: DbAdapter): Promise<T> {
  return withExclusiveDb(db ?? (await getDb()), async (session) => {
    await session.execAsync("PRAGMA foreign_keys = OFF;");
    suspendPullCheckpoints();
    try {
      return await fn(session);
    } finally {
      await resumePullCheckpoints(session);
      try {
        await session.execAsync("PRAGMA foreign_keys = ON;");
        await repairLocalReferences(session);
      } catch (error) {
        syncLog.warn("Réparation FK post-pull ignorée", { error: errorText(error) });
      }
    }
  });
}
