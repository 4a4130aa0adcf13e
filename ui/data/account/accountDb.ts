// The connection manager of the bound account's database: binding and
// unbinding, the one open in flight, the once-per-account schema check, and
// `getDb`, through which every repository reaches the database.
//
// A failed open never touches the database file or its -wal and -shm
// companions: they hold the account's changes not yet pushed. The failure
// reaches the caller, the manager stays bound and closed, and the next
// `getDb` tries again.

import { accountDbRelativePath, checkedUserId, clearAccountFolders, prepareAccountFolders } from "./accountPaths";
import { finishUnfinishedRestore } from "./restoreJournal";
import { getDataHost } from "../db/dataHost";
import { createSqlAdapter, type DbAdapter } from "../db/dbAdapter";
import { errorText } from "../db/errors";
import { closeHeldHandles } from "../../platform/fs";
import { runMigrations } from "../schema/migrations";
import { checkpointWal, clearSyncError, ensureBusinessColumns, ensureSyncSchema, readSchemaMark, repairSyncCloudSchema } from "../schema/schemaRepair";
import { serializeDbAdapter } from "../db/serial";
import { removeUnfinishedFolders } from "./unfinishedFolders";

const NO_ACCOUNT_DB = "Aucun compte connecté : la base SQLite locale n'est pas disponible.";
const ACCOUNT_CHANGED = "Changement de compte pendant l'ouverture SQLite.";

let boundAccount: string | null = null;
let openAdapter: DbAdapter | null = null;
let openInFlight: Promise<DbAdapter> | null = null;
let schemaReadyAccount: string | null = null;
let checkInFlight: Promise<void> | null = null;

/** True when the error text says that the database file cannot be opened at all. */
export function isCannotOpenDbError(error: unknown): boolean {
  return /unable to open database file|sqlite_cantopen|code:\s*14/i.test(errorText(error));
}

/** True when the error comes from the schema steps or the migrations. */
export function isSchemaOrMigrationError(error: unknown): boolean {
  return /Schéma sync|server_id|cloud_version|Migration SQLite/i.test(errorText(error));
}

export function hasCurrentAccount(): boolean {
  return boundAccount !== null;
}

export function getCurrentAccountId(): string | null {
  return boundAccount;
}

async function closeQuietly(db: DbAdapter, checkpoint: boolean): Promise<void> {
  try {
    if (checkpoint) await checkpointWal(db);
    await db.close();
  } catch {
    // Closing is best effort: the file stays as SQLite left it.
  }
}

/**
 * Opens, configures and migrates the account's database and yields its
 * serial handle. Fails outside the desktop host, or with the error of the
 * failing step; the connection of a failed open is closed, no file removed.
 */
async function openAccountDb(userId: string): Promise<DbAdapter> {
  const host = getDataHost();
  if (!host.isDesktopRuntime()) throw new Error("La base SQLite locale n'est disponible que dans l'application de bureau.");
  const relativeDbPath = accountDbRelativePath(userId);
  // The native repair first makes the database's folders; it leaves a file
  // that does not exist yet alone, and one marked complete untouched.
  await repairSyncCloudSchema(relativeDbPath);
  const adapter = createSqlAdapter(await host.openSql(`sqlite:${relativeDbPath}`));
  try {
    // One exchange with the SQL service, the three run in order.
    await adapter.execAsync("PRAGMA foreign_keys = ON;\nPRAGMA journal_mode = WAL;\nPRAGMA busy_timeout = 5000;");
    await runMigrations(adapter, { relativeDbPath });
  } catch (error) {
    await closeQuietly(adapter, false);
    throw error;
  }
  return serializeDbAdapter(adapter);
}

async function runAccountSchemaCheck(db: DbAdapter, userId: string): Promise<void> {
  const options = { relativeDbPath: accountDbRelativePath(userId) };
  // A schema marked complete (the open has just marked it) needs no repair.
  if (!(await readSchemaMark(db)).complete) {
    await ensureBusinessColumns(db, options);
    await ensureSyncSchema(db, options);
  }
  // Every sync column is known present: the error can go.
  await clearSyncError(db);
  await checkpointWal(db);
}

/** The once-per-account check: skipped once passed, shared while in flight, run again after a failure. */
async function runGatedCheck(db: DbAdapter, userId: string): Promise<void> {
  if (schemaReadyAccount === userId) return;
  if (!checkInFlight) {
    const check = runAccountSchemaCheck(db, userId).then(() => {
      if (boundAccount === userId) schemaReadyAccount = userId;
    });
    checkInFlight = check;
    void check.then(
      () => (checkInFlight === check ? (checkInFlight = null) : null),
      () => (checkInFlight === check ? (checkInFlight = null) : null),
    );
  }
  await checkInFlight;
}

/**
 * Starts the open of the bound account's database as the one open in flight;
 * `previous`, when given, is checkpointed and closed first, inside the same
 * open, so that no caller starts a second open meanwhile.
 */
function startOpen(userId: string, previous: DbAdapter | null = null): Promise<DbAdapter> {
  const opening = previous ? closeQuietly(previous, true).then(() => openAccountDb(userId)) : openAccountDb(userId);
  const open = opening.then((adapter) => {
    if (boundAccount !== userId) {
      void closeQuietly(adapter, false);
      throw new Error(ACCOUNT_CHANGED);
    }
    openAdapter = adapter;
    return adapter;
  });
  openInFlight = open;
  const settle = () => {
    if (openInFlight === open) openInFlight = null;
  };
  open.then(settle, settle);
  return open;
}

/**
 * The bound account's database handle, opened on first use; every caller
 * during an open waits for that one open. Fails when no account is bound,
 * with the open's error, or with the error of the once-per-account check.
 */
export async function getDb(): Promise<DbAdapter> {
  const userId = boundAccount;
  if (userId === null) throw new Error(NO_ACCOUNT_DB);
  const adapter = openAdapter ?? (await (openInFlight ?? startOpen(userId)));
  await runGatedCheck(adapter, userId);
  return adapter;
}

async function closeOpenDatabase(): Promise<void> {
  if (openInFlight) await openInFlight.catch(() => undefined);
  const adapter = openAdapter;
  openAdapter = null;
  openInFlight = null;
  if (adapter) await closeQuietly(adapter, true);
}

/** Checkpoints and closes the open database, closes the files the page holds open and forgets the account. Never fails. */
export async function unbindAccountDb(): Promise<void> {
  await closeOpenDatabase();
  await closeHeldHandles();
  schemaReadyAccount = null;
  checkInFlight = null;
  boundAccount = null;
  clearAccountFolders();
}

/**
 * Binds the user's account: prepares its folders, opens its database,
 * passes its once-per-account check and finishes (or undoes) a backup
 * restore that was cut short. Nothing to do when that account is already
 * bound and open. Fails on an unsafe user id (before anything changes) or
 * with the error of the folders, the open or the check.
 */
export async function bindAccountDb(userId: string | number): Promise<void> {
  const id = checkedUserId(userId);
  if (boundAccount === id && openAdapter) return;
  await unbindAccountDb();
  boundAccount = id;
  const folder = await prepareAccountFolders(id);
  const db = await getDb();
  await finishUnfinishedRestore(db, folder);
  // Files of a write that the program did not live to finish.
  await removeUnfinishedFolders(db).catch(() => undefined);
}

/**
 * The user's retry of the local database: with this account bound, closes
 * its connection, which lets go of whatever it held (a transaction, its
 * lock), then opens, migrates and checks it anew; with another account or
 * none bound, binds this one. Fails as `bindAccountDb` does.
 */
export async function retryAccountDb(userId: string | number): Promise<void> {
  const id = checkedUserId(userId);
  if (boundAccount !== id) return bindAccountDb(id);
  await reopenAccountDb(id);
}

/** Closes and opens the bound account's database again (the schema-ready mark is kept). */
export async function reopenAccountDb(userId: string): Promise<DbAdapter> {
  if (openInFlight) await openInFlight.catch(() => undefined);
  const previous = openAdapter;
  openAdapter = null;
  const adapter = await startOpen(userId, previous);
  await runGatedCheck(adapter, userId);
  return adapter;
}
