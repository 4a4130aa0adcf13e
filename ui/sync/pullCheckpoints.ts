// Per-row write-ahead-log checkpoints are held back while a pull runs (a
// pull writes thousands of rows and ends with one checkpoint), and the
// per-batch ones while a push sends its batches. Suspensions nest; the last
// resumption makes the checkpoint.

import type { DbAdapter } from "../data/db/dbAdapter";
import { checkpointWal } from "../data/schema/schemaRepair";

let nesting = 0;

export function suspendPullCheckpoints(): void {
  nesting++;
}

/** Ends one suspension (never below 0); when none is left, checkpoints `db` (errors ignored). */
export async function resumePullCheckpoints(db: DbAdapter): Promise<void> {
  nesting = Math.max(0, nesting - 1);
  if (nesting === 0) await checkpointWal(db);
}

export function pullCheckpointsAllowed(): boolean {
  return nesting === 0;
}
