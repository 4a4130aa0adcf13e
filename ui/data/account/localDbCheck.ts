// The two diagnostic operations on the bound account's database. Neither
// fails: every failure becomes ok false with its text as detail.

import { getCurrentAccountId, getDb, reopenAccountDb } from "./accountDb";
import { accountDbRelativePath } from "./accountPaths";
import { getDataHost } from "../db/dataHost";
import type { DbAdapter } from "../db/dbAdapter";
import { errorText } from "../db/errors";
import { checkpointWal, clearSyncErrorWhenSchemaComplete, ensureSyncSchema, hasAllSyncColumns } from "../schema/schemaRepair";

export interface LocalDbCheckResult {
  ok: boolean;
  detail: string;
}

const NO_BOUND_ACCOUNT = "Aucun compte lié à la base locale";

/** Null when every synchronised table has its sync columns, else the problem text. */
export async function syncSchemaProblem(db: DbAdapter): Promise<string | null> {
  if (await hasAllSyncColumns(db)) return null;
  return "Schéma sync incomplet (colonnes server_id / cloud_version manquantes sur une ou plusieurs tables)";
}

async function answer(db: DbAdapter, relativeDbPath: string): Promise<LocalDbCheckResult> {
  const problem = await syncSchemaProblem(db);
  if (problem !== null) return { ok: false, detail: problem };
  await clearSyncErrorWhenSchemaComplete(db);
  return { ok: true, detail: relativeDbPath };
}

/** Checks the open database, repairing the sync schema first unless `autoRepair` is false. */
export async function checkLocalDb(options: { autoRepair?: boolean } = {}): Promise<LocalDbCheckResult> {
  if (!getDataHost().isDesktopRuntime()) return { ok: false, detail: "Vérification impossible hors de l'application de bureau." };
  const userId = getCurrentAccountId();
  if (userId === null) return { ok: false, detail: NO_BOUND_ACCOUNT };
  try {
    const db = await getDb();
    await db.getFirstAsync("SELECT 1 as ok;");
    const relativeDbPath = accountDbRelativePath(userId);
    if (options.autoRepair !== false && getCurrentAccountId() !== null) {
      try {
        await ensureSyncSchema(db, { relativeDbPath });
        await checkpointWal(db);
      } catch (error) {
        return { ok: false, detail: `Réparation schéma sync : ${errorText(error)}` };
      }
    }
    return await answer(db, relativeDbPath);
  } catch (error) {
    return { ok: false, detail: errorText(error) };
  }
}

/** Reopens the bound account's database (native repair and migrations again), then repairs and checks its sync schema. */
export async function repairLocalDbSchema(): Promise<LocalDbCheckResult> {
  const userId = getCurrentAccountId();
  if (userId === null) return { ok: false, detail: NO_BOUND_ACCOUNT };
  try {
    const db = await reopenAccountDb(userId);
    const relativeDbPath = accountDbRelativePath(userId);
    await ensureSyncSchema(db, { relativeDbPath });
    await checkpointWal(db);
    await clearSyncErrorWhenSchemaComplete(db);
    const problem = await syncSchemaProblem(db);
    return problem === null ? { ok: true, detail: relativeDbPath } : { ok: false, detail: problem };
  } catch (error) {
    return { ok: false, detail: errorText(error) };
  }
}
