// The synchronisation engine: full runs (status, preparation, push, pull,
// file phase) and push-only runs, one at a time; the single timer through
// which runs are requested; the mutation listener that queues every user
// change; change notifications; the snapshot of the status panels; and the
// start and stop of the automatic synchronisation with the session.

import { getCurrentAccountId, getDb, hasCurrentAccount } from "../data/account/accountDb";
import { accountDbRelativePath } from "../data/account/accountPaths";
import type { DbAdapter } from "../data/db/dbAdapter";
import { nowIso } from "../data/db/ids";
import { withTransaction } from "../data/db/transaction";
import { checkpointWal, ensureSyncSchema } from "../data/schema/schemaRepair";
import { SYNC_ENTITY_ORDER } from "../data/sync/syncEntities";
import { publishSyncChange, subscribeSyncChanges, type SyncChange } from "../data/sync/syncChanges";
import { isSyncHeld, whenSyncReleased } from "../data/sync/syncHold";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { SYNC_STATE_KEYS, syncStateRepository } from "../data/sync/syncStateRepository";
import { apiClient } from "../shell/api/apiClient";
import { isTransportError } from "../shell/api/apiErrors";
import { refreshAccessToken } from "../shell/api/tokenRefresh";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { registerAppLifecycleHooks, registerSyncRunner, requestAutoSync, setAutoSyncEnabled } from "./autoSyncScheduler";
import type { CloudSyncStatus } from "./cloudRecords";
import { createCloudSyncApi, type CloudSyncApi } from "./cloudSyncApi";
import { fileTransfer } from "./fileTransferHooks";
import { repairLocalReferences } from "./referenceRepair";
import { assertRunCurrent, claimRunOwner, isRunCurrent, ownedCloud, runDatabase, runOwnerMark, stillOwns, type RunOwner } from "./runOwner";
import { type ExchangeContext, pruneSyncedQueueEntries, pullCloudChanges, pushQueuedMutations, reconcileSyncQueue, type PullResult } from "./syncExchange";
import { syncLog } from "./syncLog";
import { isSyncProgressActive, reportSyncProgress, resetSyncProgress, setMediaChangedListener, startSyncProgress } from "./syncProgressTracker";
import { syncRows } from "./syncRows";
import { isBlank, isSystemCatalogId } from "./syncTables";
import { SYNC_TIMINGS } from "./syncTimings";

export { subscribeSyncChanges };

export type SyncRunKind = "files" | "push" | "full";

export interface FullSyncOptions {
  manual?: boolean;
  forceQueue?: boolean;
  fullPull?: boolean;
  waitForFiles?: boolean;
}

export interface SyncRunResult {
  ok: boolean;
  error?: string;
}

export interface SyncSnapshot {
  lastSyncAt: string | null;
  lastSyncError: string | null;
  pendingCount: number;
  queueAutoPaused: boolean;
  cloudStatus: CloudSyncStatus | null;
}

export const SYNC_BUSY_TEXT = "Une synchronisation est déjà en cours. Attendez la fin ou réessayez dans quelques secondes.";
const NETWORK_DOWN = "Réseau indisponible";
const STATUS_UNREACHABLE = "Réseau indisponible ou statut sync inaccessible";
const RELOGIN_REQUIRED = "Reconnexion requise (7 jours hors ligne)";
const NO_ORGANIZATION = "Compte sans organisation";
const NOT_SIGNED_IN = "Non connecté";
const MANUAL_WAIT_MS = 30_000;
const IDLE_POLL_MS = 50;
const FOLLOW_UP_DELAY_MS = 400;
const RECOVERY_DELAY_MS = 800;

const RANK: Record<SyncRunKind, number> = { files: 0, push: 1, full: 2 };

/** The kind of higher priority (files < push < full). */
export function mergeRunKinds(a: SyncRunKind, b: SyncRunKind): SyncRunKind {
  return RANK[a] >= RANK[b] ? a : b;
}

const state = {
  running: false,
  interruptedInBackground: false,
  lastFullRunEnd: 0,
  lastPushRunEnd: 0,
  lastStatusFetch: 0,
  stuckRetries: 0,
  lastStuckLength: null as number | null,
  scheduledKind: "files" as SyncRunKind,
  deferredKind: null as SyncRunKind | null,
  timer: null as ReturnType<typeof setTimeout> | null,
  /** The account and session of the run in progress. */
  owner: null as RunOwner | null,
};

let cloud: CloudSyncApi = createCloudSyncApi(apiClient);

/** Replaces the cloud requests (tests talk to their own fake cloud). */
export function setCloudSyncApi(next: CloudSyncApi): void {
  cloud = next;
}

// ---- change notifications

let pending: SyncChange = {};
let notifyTimer: ReturnType<typeof setTimeout> | null = null;

export function notifySyncChange(immediate = false, options: SyncChange = {}): void {
  if (options.dataChanged) pending = { ...pending, dataChanged: true };
  if (immediate) {
    if (notifyTimer) clearTimeout(notifyTimer);
    notifyTimer = null;
    const change = Object.keys(options).length > 0 ? options : pending;
    pending = {};
    publishSyncChange(change);
    return;
  }
  if (notifyTimer) return;
  notifyTimer = setTimeout(() => {
    notifyTimer = null;
    const change = pending;
    pending = {};
    publishSyncChange(change);
  }, SYNC_TIMINGS.changeNotificationDelayMs);
}

/** The exchange as the engine runs it (its cloud requests and notifications). */
export const engineExchange: ExchangeContext = {
  get cloud() {
    return cloud;
  },
  notify: (options) => notifySyncChange(false, options ?? {}),
};

/** The exchange of one run: its requests and its writes of cloud data stay with its account and session. */
function runExchange(owner: RunOwner): ExchangeContext {
  return { cloud: ownedCloud(cloud, owner), notify: engineExchange.notify, database: () => runDatabase(owner) };
}

const SYNC_HELD_TEXT = "Synchronisation suspendue pendant la sauvegarde";

/**
 * Makes `owner` the run in progress; false (nothing started) when its
 * account or session already ended, or when a backup began to hold the
 * synchronisation while the run was being prepared.
 */
function beginRun(owner: RunOwner | null): owner is RunOwner {
  if (!owner) return false;
  if (isSyncHeld()) {
    syncLog.info(SYNC_HELD_TEXT);
    return false;
  }
  state.owner = owner;
  state.running = true;
  return true;
}

/** Ends the run of `owner` unless a sign-out abandoned it already (the engine's state then belongs to the next session); true when it was current. */
function endRun(owner: RunOwner): boolean {
  if (state.owner !== owner) return false;
  state.owner = null;
  state.running = false;
  return true;
}

function logAbandonedRun(): void {
  syncLog.warn("Synchronisation abandonnée : compte ou session changé");
}

// ---- helpers

export function isSyncBusy(): boolean {
  return state.running || isSyncProgressActive();
}

/** The stored and shown text of a failure: message, " (code)", " [HTTP status]"; else its own text; else "Erreur inconnue". */
export function syncErrorText(error: unknown): string {
  if (typeof error === "object" && error !== null) {
    const { message, code, status } = error as { message?: unknown; code?: unknown; status?: unknown };
    if (typeof message === "string" && message.trim() !== "") {
      let text = message;
      if (typeof code === "string" && code !== "") text += ` (${code})`;
      if (typeof status === "number" && status !== 0) text += ` [HTTP ${status}]`;
      return text;
    }
  }
  const own = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return own.trim() !== "" ? own : "Erreur inconnue";
}

async function queueLength(db?: DbAdapter): Promise<number> {
  return (await (db ? syncQueueRepository.using(db) : syncQueueRepository).list()).length;
}

/** The access token (refreshed when none is held) after the schema check; null, with "Non connecté" stored, without one. */
async function syncPreflight(): Promise<string | null> {
  const token = tokenStorage.getAccess() ?? (await refreshAccessToken());
  if (!token) {
    syncLog.info("Synchronisation ignorée : aucun token d'accès");
    if (hasCurrentAccount()) await syncStateRepository.markSyncError(NOT_SIGNED_IN);
    notifySyncChange();
    return null;
  }
  const userId = getCurrentAccountId();
  if (hasCurrentAccount() && userId !== null) await ensureSyncSchema(await getDb(), { relativeDbPath: accountDbRelativePath(userId) });
  return token;
}

/** The cloud status (the cached one when recent enough and not forced); null when the network fails. */
async function fetchCloudSyncStatus(force: boolean, api: CloudSyncApi = cloud, database: StepDatabase = boundDatabase): Promise<CloudSyncStatus | null> {
  if (!force && Date.now() - state.lastStatusFetch < SYNC_TIMINGS.cloudStatusCacheMs) {
    const cached = await cachedCloudStatus(await database());
    if (cached) return cached;
  }
  try {
    const status = (await api.fetchStatus()) ?? {};
    await syncStateRepository.using(await database()).setLastCloudStatusJson(JSON.stringify(status));
    state.lastStatusFetch = Date.now();
    syncLog.info("Statut sync serveur", {
      organizationId: status.organizationId ?? null,
      forceRelogin: !!status.forceRelogin,
      storageUnlimited: status.storage?.unlimited ?? null,
      storageRemainingMb: status.storage?.remainingMb ?? null,
    });
    return status;
  } catch (error) {
    if (isTransportError(error)) {
      syncLog.warn("Statut sync indisponible (réseau)");
      return null;
    }
    throw error;
  }
}

async function cachedCloudStatus(db?: DbAdapter): Promise<CloudSyncStatus | null> {
  const json = await (db ? syncStateRepository.using(db) : syncStateRepository).getLastCloudStatusJson();
  if (!json) return null;
  try {
    const parsed = JSON.parse(json);
    return parsed && typeof parsed === "object" ? (parsed as CloudSyncStatus) : null;
  } catch {
    return null;
  }
}

/** Forced status fetch after the pre-flight; null without a token or network. */
export async function refreshCloudSyncStatus(): Promise<CloudSyncStatus | null> {
  if (!(await syncPreflight())) return null;
  const status = await fetchCloudSyncStatus(true);
  notifySyncChange();
  return status;
}

async function skipRefresh(): Promise<void> {
  if (!(await syncPreflight())) return;
  await fetchCloudSyncStatus(false);
  notifySyncChange();
}

/**
 * The database of a run's step: the run's own, asked again before each
 * write (raising once its account or session has ended); the bound
 * account's outside a run.
 */
type StepDatabase = () => Promise<DbAdapter>;
const boundDatabase: StepDatabase = () => getDb();
const runStepDatabase = (owner: RunOwner): StepDatabase => async () => runDatabase(owner);

/** Removes queued entries of the built-in catalogue (its cloud copy arrives by pull). */
export async function dropBuiltInCatalogEntries(database: StepDatabase = boundDatabase): Promise<number> {
  let removed = 0;
  for (const entry of await syncQueueRepository.using(await database()).list()) {
    if (entry.entity !== "lot_catalog" || !isSystemCatalogId(entry.entityId)) continue;
    await syncQueueRepository.using(await database()).removeById(entry.id);
    removed++;
  }
  if (removed > 0) syncLog.info("File sync : catalogue intégré retiré (attente pull cloud)", { removed });
  return removed;
}

/** Projects already on the cloud with a blank owner and a client name get that name as owner, and are queued. */
async function backfillProjectOwners(database: StepDatabase): Promise<void> {
  const rows = await (await database()).getAllAsync<{ id: string; client_name: string }>(
    "SELECT id, client_name FROM projects WHERE deleted_at IS NULL AND server_id IS NOT NULL AND TRIM(server_id) <> '' AND TRIM(COALESCE(project_owner, '')) = '' AND TRIM(COALESCE(client_name, '')) <> '';",
  );
  for (const row of rows) {
    await (await database()).runAsync("UPDATE projects SET project_owner = ?, updated_at = ? WHERE id = ?;", [row.client_name.trim(), nowIso(), row.id]);
    await syncQueueRepository.using(await database()).upsert("project", row.id, "upsert");
  }
  if (rows.length > 0) syncLog.info("Backfill MOA legacy: projets mis en file", { count: rows.length });
}

/** Queues every row that never reached the cloud, once per database (or again when forced). */
export async function queueUnsyncedRows(force: boolean, database: StepDatabase = boundDatabase): Promise<void> {
  await backfillProjectOwners(database);
  const done = await syncStateRepository.using(await database()).isInitialPushDone();
  if (done && !force) return;
  let count = 0;
  for (const entity of SYNC_ENTITY_ORDER) {
    for (const id of await syncRows.using(await database()).listUnsyncedIds(entity)) {
      if (isBlank(id)) continue;
      await syncQueueRepository.using(await database()).upsert(entity, id, "upsert");
      count++;
    }
  }
  if (count === 0) return;
  syncLog.info("Données locales mises en file pour le cloud", { count, mode: done ? "unsynced_only" : "initial_unsynced" });
  await syncStateRepository.using(await database()).setInitialPushDone();
  notifySyncChange();
}

/**
 * After a backup restore (its mark in sync_state), queues every row that
 * never reached the cloud and removes the mark in the same transaction: a
 * run killed at any point leaves either the mark or the queued rows.
 */
export async function queueRestoredRows(database: StepDatabase = boundDatabase): Promise<void> {
  const db = await database();
  if ((await syncStateRepository.using(db).get(SYNC_STATE_KEYS.restoredRowsUnqueued)) === null) return;
  const rows = (await syncRows.using(db).listAllUnsynced()).filter(({ id }) => !isBlank(id));
  await withTransaction(db, async (tx) => {
    await syncQueueRepository.using(tx).queueAll(rows.map(({ entity, id }) => ({ entity, entityId: id, operation: "upsert" })));
    await tx.runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, '1');", [SYNC_STATE_KEYS.initialPushDone]);
    await tx.runAsync("DELETE FROM sync_state WHERE key = ?;", [SYNC_STATE_KEYS.restoredRowsUnqueued]);
  });
  await checkpointWal(db);
  syncLog.info("Données restaurées mises en file pour le cloud", { count: rows.length });
  notifySyncChange();
}

/**
 * Queues the rows that never reached the cloud and have no queue entry: the
 * entry of a change is made after its row, so a window closed in between
 * leaves the change unqueued. Only once the initial queueing has run (it
 * queues them all itself); the entries are written in one transaction.
 */
export async function requeueMissingUnsyncedRows(): Promise<number> {
  if (!(await syncStateRepository.isInitialPushDone())) return 0;
  // One statement finds the rows without an entry; the queue as listed
  // (its ids trimmed) is checked as well, so that an entry stored untrimmed
  // by another program version still counts.
  const queued = new Set((await syncQueueRepository.list()).map((entry) => `${entry.entity}:${entry.entityId}`));
  const missing = (await syncRows.listAllUnsynced({ unqueuedOnly: true }))
    .filter(({ entity, id }) => !isBlank(id) && !queued.has(`${entity}:${id}`))
    .map(({ entity, id }) => ({ entity, entityId: id, operation: "upsert" }));
  if (missing.length === 0) return 0;
  await withTransaction(await getDb(), (tx) => syncQueueRepository.using(tx).queueAll(missing));
  syncLog.info("Données locales mises en file pour le cloud", { count: missing.length, mode: "unsynced_only" });
  notifySyncChange();
  return missing.length;
}

export async function getSyncSnapshot(): Promise<SyncSnapshot> {
  const pendingCount = await queueLength();
  const [lastOk, lastPull, lastError, cloudStatus] = [
    await syncStateRepository.getLastSyncOkAt(),
    await syncStateRepository.getLastPullAt(),
    await syncStateRepository.getLastSyncError(),
    await cachedCloudStatus(),
  ];
  return {
    lastSyncAt: lastOk ?? lastPull ?? (typeof cloudStatus?.lastServerSync === "string" ? cloudStatus.lastServerSync : null),
    lastSyncError: lastError,
    pendingCount,
    queueAutoPaused: state.stuckRetries >= 2 && pendingCount > 0,
    cloudStatus,
  };
}

// ---- runs

async function waitForSyncIdle(timeoutMs: number): Promise<boolean> {
  const until = Date.now() + timeoutMs;
  while (isSyncBusy()) {
    if (Date.now() >= until) return false;
    await new Promise((resolve) => setTimeout(resolve, IDLE_POLL_MS));
  }
  return true;
}

async function failSyncRun(text: string, owner?: RunOwner): Promise<SyncRunResult> {
  // A run whose session ended writes nothing into the next account's database.
  if (owner && !isRunCurrent(owner)) return { ok: false };
  await (owner?.db ? syncStateRepository.using(owner.db) : syncStateRepository).markSyncError(text).catch(() => undefined);
  resetSyncProgress();
  notifySyncChange(true);
  return { ok: false, error: text };
}

/** A full run: status, preparation, push, pull, file phase. */
export async function runFullSync(options: FullSyncOptions = {}): Promise<SyncRunResult> {
  const manual = !!options.manual;
  // A request waiting for the run in progress stays with the session that made it.
  const mark = runOwnerMark();
  // A backup export or restore holds every run: a manual one waits for its
  // end (the card says so), an automatic one is asked again when it ends.
  // A hold can begin while a manual run waits for the run in progress (it
  // abandons that run): the wait then goes on until the hold ends.
  while (isSyncHeld() || isSyncBusy()) {
    if (isSyncHeld()) {
      if (!manual) {
        syncLog.info(SYNC_HELD_TEXT);
        return { ok: false };
      }
      await whenSyncReleased();
      continue;
    }
    if (!manual) {
      syncLog.info("Synchronisation déjà en cours");
      return { ok: false };
    }
    state.deferredKind = mergeRunKinds(state.deferredKind ?? "files", "full");
    if (!(await waitForSyncIdle(MANUAL_WAIT_MS))) {
      await syncStateRepository.markSyncError(SYNC_BUSY_TEXT);
      notifySyncChange(true);
      return { ok: false, error: SYNC_BUSY_TEXT };
    }
  }
  if (!manual && state.stuckRetries >= 2) {
    const count = await queueLength();
    if (count > 0) {
      syncLog.info("Sync auto suspendue : file bloquée, utilisez « Synchroniser maintenant »", { count });
      return { ok: false };
    }
    state.stuckRetries = 0;
    state.lastStuckLength = null;
  }
  if (manual) {
    state.stuckRetries = 0;
    state.lastStuckLength = null;
  }
  const sinceLastFull = Date.now() - state.lastFullRunEnd;
  if (!manual && state.lastFullRunEnd > 0 && sinceLastFull < SYNC_TIMINGS.fullRunMinGapMs) {
    syncLog.info("Sync complète ignorée (délai minimum)", { waitMs: SYNC_TIMINGS.fullRunMinGapMs - sinceLastFull });
    return { ok: false };
  }
  if (!stillOwns(mark)) return { ok: false };
  if (!(await syncPreflight())) return { ok: false, error: NOT_SIGNED_IN };
  const owner = await claimRunOwner(mark);
  if (!beginRun(owner)) return { ok: false };

  const runStartedAt = nowIso();
  startSyncProgress();
  fileTransfer().resetFileTransferCounters();
  notifySyncChange(true);
  const retries: Array<[number, SyncRunKind]> = [];
  let backgroundFiles = false;
  let result: SyncRunResult;
  try {
    result = await fullRunSteps(owner, options, runStartedAt, retries, () => {
      backgroundFiles = true;
    });
  } finally {
    if (endRun(owner)) {
      if (!backgroundFiles) {
        fileTransfer().cancelScheduledFileTransfer();
        fileTransfer().resetFileTransferCounters();
      }
      if (isSyncProgressActive()) resetSyncProgress();
      state.interruptedInBackground = false;
      state.lastFullRunEnd = Date.now();
      notifySyncChange(true);
    }
  }
  if (!isRunCurrent(owner)) return { ok: false };
  for (const [delay, kind] of retries) scheduleSync(delay, kind);
  return result;
}

async function fullRunSteps(owner: RunOwner, options: FullSyncOptions, runStartedAt: string, retries: Array<[number, SyncRunKind]>, startedInBackground: () => void): Promise<SyncRunResult> {
  const manual = !!options.manual;
  const exchange = runExchange(owner);
  const database = runStepDatabase(owner);
  const fail = (text: string) => failSyncRun(text, owner);
  try {
    const status = await fetchCloudSyncStatus(true, exchange.cloud, database);
    if (!status) return fail(STATUS_UNREACHABLE);
    if (status.forceRelogin) {
      syncLog.warn("Délai hors ligne dépassé : reconnexion requise");
      return fail(RELOGIN_REQUIRED);
    }
    if (status.organizationId === null || status.organizationId === undefined) {
      syncLog.warn("Synchronisation ignorée : aucune organisation liée au compte");
      return fail(NO_ORGANIZATION);
    }
    reportSyncProgress("preparing", 0, 3);
    await repairLocalReferences(await database());
    reportSyncProgress("preparing", 1, 3);
    await dropBuiltInCatalogEntries(database);
    await reconcileSyncQueue(exchange);
    // The rows of a backup restore are queued before the first pull: it
    // recovers their server ids, after which they no longer count as never
    // pushed, and the cloud's older copies would stay.
    await queueRestoredRows(database);
    if (!(await syncStateRepository.using(await database()).getLastPullAt())) {
      reportSyncProgress("preparing", 2, 3);
      syncLog.info("Premier pull avant push (évite doublons catalogue sur 2e appareil)");
      try {
        await pullCloudChanges(exchange, { full: true });
      } catch (pullErr) {
        if (!isRunCurrent(owner)) throw pullErr;
        const text = syncErrorText(pullErr);
        syncLog.error("Pull initial avant push échoué", { message: text, pullErr });
        return fail(`Réception cloud : ${text}`);
      }
    }
    reportSyncProgress("preparing", 2, 3);
    await queueUnsyncedRows(!!options.forceQueue, database);
    reportSyncProgress("preparing", 3, 3);
    notifySyncChange();

    assertRunCurrent(owner);
    const partialFailures = await pushQueuedMutations(exchange);

    let pulled: PullResult;
    try {
      pulled = await pullCloudChanges(exchange, { full: !!options.fullPull });
    } catch (pullErr) {
      if (!isRunCurrent(owner)) throw pullErr;
      const text = syncErrorText(pullErr);
      syncLog.error("Pull cloud échoué", { message: text, pullErr });
      return fail(`Réception cloud : ${text}`);
    }

    try {
      const pendingFiles = await fileTransfer().countPendingFiles(pulled);
      const runFiles = pendingFiles > 0 || (manual && !!options.waitForFiles);
      if (runFiles && options.waitForFiles) {
        await fileTransfer().runFilePhase(pulled, true);
      } else if (runFiles) {
        startedInBackground();
        void fileTransfer().runFilePhase(pulled, false);
      } else {
        assertRunCurrent(owner);
        resetSyncProgress();
        await syncStateRepository.using(await database()).markSyncOk(pulled.serverTime || nowIso());
      }
    } catch (fileErr) {
      if (!isRunCurrent(owner)) throw fileErr;
      const text = syncErrorText(fileErr);
      syncLog.error("Transfert fichiers échoué", { message: text, fileErr });
      return fail(`Transfert fichiers : ${text}`);
    }

    notifySyncChange();
    if (partialFailures > 0) syncLog.info("Synchronisation terminée avec reliquat (nouvelle passe planifiée)", { partialFailures });
    else syncLog.info("Synchronisation complète terminée avec succès");
    assertRunCurrent(owner);
    await cleanUpAfterFullRun(owner, exchange, manual, partialFailures, runStartedAt, retries);
    return { ok: true };
  } catch (err) {
    if (!isRunCurrent(owner)) {
      logAbandonedRun();
      return { ok: false };
    }
    if (isTransportError(err)) {
      syncLog.warn("Synchronisation reportée : réseau indisponible");
      return fail(NETWORK_DOWN);
    }
    const message = syncErrorText(err);
    syncLog.error("Échec de la synchronisation", { message, err });
    return fail(message);
  }
}

async function cleanUpAfterFullRun(
  owner: RunOwner,
  exchange: ExchangeContext,
  manual: boolean,
  partialFailures: number,
  runStartedAt: string,
  retries: Array<[number, SyncRunKind]>,
): Promise<void> {
  try {
    await dropBuiltInCatalogEntries(runStepDatabase(owner));
    await reconcileSyncQueue(exchange, { afterSuccessfulPush: partialFailures === 0, keepChangedAfter: runStartedAt });
    await pruneSyncedQueueEntries(exchange);
    const count = await queueLength(runDatabase(owner));
    if (count > 0 && !manual) {
      if (count === state.lastStuckLength) state.stuckRetries++;
      else {
        state.lastStuckLength = count;
        state.stuckRetries = 0;
      }
      syncLog.info("File non vide après sync", { count, stuckRetries: state.stuckRetries });
      if (state.stuckRetries < 2) retries.push([SYNC_TIMINGS.pushRetryDelayMs, "push"]);
    } else if (count === 0) {
      state.lastStuckLength = null;
      state.stuckRetries = 0;
      if (!manual && partialFailures > 0) retries.push([SYNC_TIMINGS.pushRetryDelayMs, "push"]);
    }
  } catch (postErr) {
    syncLog.warn("Nettoyage post-sync ignoré", { postErr });
  }
}

/** A push-only run, started by the timer. */
export async function runPushSync(): Promise<void> {
  if (isSyncHeld()) {
    syncLog.info(SYNC_HELD_TEXT);
    return;
  }
  if (state.running) {
    syncLog.info("Synchronisation déjà en cours");
    return;
  }
  if ((await queueLength()) === 0) {
    syncLog.info("Push ignoré : file vide");
    return;
  }
  const sinceLastPush = Date.now() - state.lastPushRunEnd;
  if (state.lastPushRunEnd > 0 && sinceLastPush < SYNC_TIMINGS.pushRunMinGapMs) {
    const waitMs = SYNC_TIMINGS.pushRunMinGapMs - sinceLastPush;
    syncLog.info("Push ignoré (délai minimum)", { waitMs });
    // The change still waits: its push is asked again for the end of the delay.
    scheduleSync(waitMs, "push");
    return;
  }
  const mark = runOwnerMark();
  if (!(await syncPreflight())) return;
  const owner = await claimRunOwner(mark);
  if (!beginRun(owner)) return;
  notifySyncChange(true);
  const requests: Array<[number, SyncRunKind]> = [];
  try {
    await pushRunSteps(owner, requests);
  } finally {
    if (endRun(owner)) {
      state.lastPushRunEnd = Date.now();
      notifySyncChange(true);
    }
  }
  if (!isRunCurrent(owner)) return;
  for (const [delay, kind] of requests) scheduleSync(delay, kind);
}

async function pushRunSteps(owner: RunOwner, requests: Array<[number, SyncRunKind]>): Promise<void> {
  const exchange = runExchange(owner);
  const database = runStepDatabase(owner);
  try {
    const status = await fetchCloudSyncStatus(false, exchange.cloud, database);
    const refusal = !status ? NETWORK_DOWN : status.forceRelogin ? RELOGIN_REQUIRED : status.organizationId == null ? NO_ORGANIZATION : null;
    if (refusal) {
      await syncStateRepository.using(await database()).markSyncError(refusal);
      notifySyncChange();
      return;
    }
    await repairLocalReferences(await database());
    await dropBuiltInCatalogEntries(database);
    await reconcileSyncQueue(exchange);
    const partialFailures = await pushQueuedMutations(exchange);
    await reconcileSyncQueue(exchange);
    await pruneSyncedQueueEntries(exchange);
    const count = await queueLength(await database());
    const pendingUploads = await fileTransfer().countPlannedUploads();
    if (pendingUploads > 0) {
      syncLog.info("Uploads médias détectés après push", { pendingUploads });
      requests.push([FOLLOW_UP_DELAY_MS, "files"]);
    }
    const bookkeeping = syncStateRepository.using(await database());
    // No successful run recorded and no full run ended since the program
    // started (a restore removes the record, and a full run cut short before
    // its file phase ended never wrote it): the pull and the downloads that run
    // owed are still to come. This run moves no cloud file down, so it does not
    // count as a success, and a full run follows. Once a full run has ended,
    // a file it keeps deferring must not hold every later push back.
    const noSuccessYet = state.lastFullRunEnd === 0 && !(await bookkeeping.getLastSyncOkAt());
    if (partialFailures === 0 && count === 0 && pendingUploads === 0 && !noSuccessYet) {
      await bookkeeping.markSyncOk(nowIso());
      syncLog.info("Push cloud terminé avec succès");
    }
    notifySyncChange();
    const needsFullSync = partialFailures === 0 && (noSuccessYet || !(await bookkeeping.isInitialPushDone()) || !(await bookkeeping.getLastPullAt()));
    if (needsFullSync) requests.push([FOLLOW_UP_DELAY_MS, "full"]);
    else if ((count > 0 || partialFailures > 0) && state.stuckRetries < 2) requests.push([SYNC_TIMINGS.pushRetryDelayMs, "push"]);
  } catch (err) {
    if (!isRunCurrent(owner)) {
      logAbandonedRun();
      return;
    }
    const storeError = (text: string) => database().then((db) => syncStateRepository.using(db).markSyncError(text)).catch(() => undefined);
    if (isTransportError(err)) {
      await storeError(NETWORK_DOWN);
      return;
    }
    const message = syncErrorText(err);
    await storeError(message);
    syncLog.error("Échec push cloud", { message, err });
    if (state.stuckRetries < 2) requests.push([SYNC_TIMINGS.pushRetryDelayMs, "push"]);
  }
}

// ---- requests and the timer

/** Requests a run of `kind` after `delayMs`; merged with earlier requests, deferred while a run is in progress. */
export function scheduleSync(delayMs: number, kind: SyncRunKind): void {
  state.scheduledKind = mergeRunKinds(state.scheduledKind, kind);
  if (state.running) {
    if (kind !== "files") state.deferredKind = mergeRunKinds(state.deferredKind ?? "files", state.scheduledKind);
    return;
  }
  if (state.timer) clearTimeout(state.timer);
  state.timer = setTimeout(() => {
    state.timer = null;
    const run = state.scheduledKind;
    state.scheduledKind = "files";
    void runScheduledSync(run);
  }, delayMs);
}

async function runScheduledSync(kind: SyncRunKind): Promise<void> {
  try {
    if (kind === "push") await runPushSync();
    else if (kind === "full") await runFullSync();
    else fileTransfer().requestFileTransfer();
  } catch (error) {
    syncLog.error("Échec de la synchronisation", { message: syncErrorText(error) });
  }
  if (state.deferredKind && !isSyncBusy()) {
    const deferred = state.deferredKind;
    state.deferredKind = null;
    scheduleSync(FOLLOW_UP_DELAY_MS, deferred);
  }
}

/** A reported change and the database of the account bound when it was reported. */
type ReportedChange = { entity: string; entityId: string; operation: string; database: Promise<DbAdapter> };

/** Changes reported since the last queue write started: written together. */
let reportedChanges: ReportedChange[] = [];
let reportedWrite: Promise<void> | null = null;
/** The last queue write: each starts after the one before, so that a later change of a row stays the last. */
let queueWrites: Promise<void> = Promise.resolve();

/**
 * The mutation listener: queues the change and requests a push 3 s later
 * (deferred during a run). The changes reported in one turn (the photos of
 * one import, say), or while the previous write runs, are queued by one
 * write, so that the reads that follow them do not wait behind one write and
 * checkpoint per change.
 */
export function enqueueMutation(entity: string, entityId: string, operation: string = "upsert"): Promise<void> {
  // The database is taken now, not when the write starts: a sign-out and
  // another sign-in while earlier writes run must not queue this change in
  // the next account's database. Its failure is reported by the write.
  const database = getDb();
  database.catch(() => undefined);
  reportedChanges.push({ entity, entityId, operation, database });
  reportedWrite ??= queueWrites = queueWrites.then(queueReportedChanges).catch((error: unknown) => {
    syncLog.error("Impossible d'enfiler la mutation", { error: error instanceof Error ? error.message : String(error) });
  });
  return reportedWrite;
}

async function queueReportedChanges(): Promise<void> {
  const changes = reportedChanges;
  reportedChanges = [];
  reportedWrite = null;
  const outcomes = await queueInTheirDatabases(changes);
  let queued = false;
  for (const [i, { entity, entityId, operation }] of changes.entries()) {
    const failure = outcomes[i];
    if (failure) {
      syncLog.error("Impossible d'enfiler la mutation", { entity, entityId, error: failure.message });
      continue;
    }
    queued = true;
    syncLog.info("Mutation mise en file d'attente", { entity, entityId, operation });
    if (isSyncBusy()) syncLog.info("Mutation différée: exécution après sync en cours", { entity, entityId, operation });
  }
  if (!queued) return;
  notifySyncChange();
  if (isSyncBusy()) state.deferredKind = mergeRunKinds(state.deferredKind ?? "files", "push");
  else scheduleSync(SYNC_TIMINGS.userChangePushDelayMs, "push");
}

/** Queues each change in its own database, one write per database: one outcome per change, null when queued. */
async function queueInTheirDatabases(changes: ReportedChange[]): Promise<(Error | null)[]> {
  const asError = (error: unknown) => (error instanceof Error ? error : new Error(String(error)));
  const outcomes: (Error | null)[] = changes.map(() => null);
  const byDatabase = new Map<DbAdapter, number[]>();
  for (const [i, change] of changes.entries()) {
    try {
      const db = await change.database;
      byDatabase.set(db, [...(byDatabase.get(db) ?? []), i]);
    } catch (error) {
      outcomes[i] = asError(error);
    }
  }
  for (const [db, indexes] of byDatabase) {
    try {
      const queued = await syncQueueRepository.using(db).upsertAll(indexes.map((i) => changes[i]));
      indexes.forEach((i, k) => (outcomes[i] = queued[k]));
    } catch (error) {
      for (const i of indexes) outcomes[i] = asError(error);
    }
  }
  return outcomes;
}

// ---- session and window

export async function startSessionSync(): Promise<void> {
  syncLog.info("Compte connecté : sync automatique");
  setAutoSyncEnabled(true);
  if (hasCurrentAccount()) {
    await dropBuiltInCatalogEntries();
    await reconcileSyncQueue(engineExchange);
    await requeueMissingUnsyncedRows();
  }
  await requestAutoSync("login", SYNC_TIMINGS.loginTriggerDelayMs);
}

/**
 * Switches the automatic synchronisation off, abandons the run in progress
 * (it stops at its next step and writes nothing more) and resets the run
 * state; the queue stays for the account's next session.
 */
export async function stopSessionSync(): Promise<void> {
  setAutoSyncEnabled(false);
  abandonRun();
  resetSyncEngineState();
}

function abandonRun(): void {
  const owner = state.owner;
  if (!owner) return;
  owner.abandoned = true;
  endRun(owner);
  state.interruptedInBackground = false;
  resetSyncProgress();
  notifySyncChange(true);
}

export function resetSyncEngineState(): void {
  state.stuckRetries = 0;
  state.lastStuckLength = null;
  state.lastFullRunEnd = 0;
  state.lastPushRunEnd = 0;
  state.lastStatusFetch = 0;
  state.interruptedInBackground = false;
  state.scheduledKind = "files";
  state.deferredKind = null;
  if (state.timer) clearTimeout(state.timer);
  state.timer = null;
  fileTransfer().cancelScheduledFileTransfer();
}

export function onAppBackgrounded(): void {
  if (!state.running) return;
  state.interruptedInBackground = true;
  syncLog.info("Sync en cours : app en arrière-plan ou écran verrouillé");
}

export function onAppForegroundRecover(): void {
  if (!state.running || !state.interruptedInBackground) return;
  state.interruptedInBackground = false;
  syncLog.warn("Sync interrompue (veille ou arrière-plan) : nouvelle tentative");
  state.running = false;
  notifySyncChange(true);
  scheduleSync(RECOVERY_DELAY_MS, "full");
}

/** For tests: the stuck-queue counter. */
export function getStuckRetries(): number {
  return state.stuckRetries;
}

registerSyncRunner((delayMs, kind) => scheduleSync(delayMs, kind), skipRefresh);
registerAppLifecycleHooks({ onAppBackgrounded, onAppForegroundRecover });
setMediaChangedListener(() => notifySyncChange(false, { dataChanged: true }));
