// The transfer runs that bring the account's files in line with the cloud
// after the records: list the files the local rows name, take the cloud's
// list of files (the media manifest), plan one action per file, carry the
// plan out with three workers, report progress and plan a retry for the
// files that failed. One run at a time; requests queue behind it. Also the
// reconciliation of the stored file states with the manifest after a pull.

import { nowIso } from "../data/db/ids";
import { buildMediaKey, mediaSyncStateRepository, type ManifestSource, type MediaKind, type MediaSyncState } from "../data/sync/mediaSyncStateRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { apiClient } from "../shell/api/apiClient";
import { errorText } from "../data/db/errors";
import { registerFileTransfer, type FileTransferState } from "./fileTransferHooks";
import {
  chooseManifest,
  describeLocalMedia,
  EMPTY_PULL_FILE_HINTS,
  manifestFromStoredStates,
  planMediaTransfers,
  runTransferPool,
  type LocalMediaEntry,
  type MediaManifest,
  type MediaPlanItem,
  type PullFileHints,
  type TransferProgress,
} from "./mediaPlanner";
import { listOwnedFiles, mediaOwnerExists } from "./mediaOwners";
import { assertTransferOwner, claimTransferOwner, runPlannedTransfer } from "./mediaTransfer";
import { syncLog } from "./syncLog";
import { isSyncProgressActive, notifyMediaChanged, reportSyncProgress, resetSyncProgress } from "./syncProgressTracker";

export type { FileTransferState };

export interface FileTransferOptions {
  deferReschedule?: boolean;
  ignoreBackoff?: boolean;
}

/** The file hints of a pull with the manifest they were rebuilt from. */
export interface ReconciledFileHints extends PullFileHints {
  manifest: MediaManifest;
  manifestSource: ManifestSource;
}

/** What a run plans against: the result of the last pull, or nothing. */
export type FileTransferHint = { manifest?: MediaManifest | null; manifestSource?: ManifestSource } | null | undefined;

const MANIFEST_PATH = "/api/media/manifest";
const MANIFEST_PAGE_LIMIT = 100;
const MANIFEST_MAX_PAGES = 100;
const INVALID_MANIFEST = "Manifeste médias v2 invalide";
const INCOMPLETE_MANIFEST = "Manifeste médias v2 incomplet";

const state = {
  running: false,
  waitedRun: false,
  done: 0,
  total: 0,
  retryTimer: null as ReturnType<typeof setTimeout> | null,
  queue: Promise.resolve() as Promise<unknown>,
};
const listeners = new Set<() => void>();

function emit(): void {
  for (const listener of [...listeners]) listener();
}

export function getFileTransferState(): FileTransferState {
  return { active: state.running || state.waitedRun, done: state.done, total: state.total };
}

export function subscribeFileTransfer(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function resetFileTransferCounters(): void {
  state.done = 0;
  state.total = 0;
}

export function cancelScheduledFileTransfer(): void {
  if (state.retryTimer !== null) clearTimeout(state.retryTimer);
  state.retryTimer = null;
  emit();
}

/** Replaces the retry timer; when it fires, a run without hint is requested. */
export function scheduleFileTransfer(delayMs: number): void {
  if (state.retryTimer !== null) clearTimeout(state.retryTimer);
  syncLog.info("Transfert fichiers planifié", { delayMs });
  state.retryTimer = setTimeout(() => {
    state.retryTimer = null;
    void requestFileTransfer();
  }, delayMs);
}

/**
 * The files that local rows name and whose record the cloud already knows;
 * their stored states are read at once (or taken from `states`, all of them).
 */
export async function listLocalMediaEntries(states?: readonly MediaSyncState[]): Promise<LocalMediaEntry[]> {
  const byKey = new Map((states ?? (await mediaSyncStateRepository.list())).map((state) => [state.mediaKey, state]));
  const entries: LocalMediaEntry[] = [];
  for (const file of await listOwnedFiles()) {
    const stored = byKey.get(buildMediaKey(file.kind, file.localId)) ?? null;
    entries.push(await describeLocalMedia(file.kind, file.localId, file.projectLocalId, file.localUri, stored));
  }
  return entries;
}

export async function planFileTransfers(hint?: FileTransferHint, now = Date.now()): Promise<MediaPlanItem[]> {
  const states = await mediaSyncStateRepository.list();
  const [entries, manifest] = await Promise.all([listLocalMediaEntries(states), hint?.manifest ?? manifestFromStoredStates(states)]);
  return planMediaTransfers(entries, manifest, now);
}

export async function countPlannedUploads(): Promise<number> {
  return (await planFileTransfers()).filter((item) => item.action === "upload").length;
}

/** One transfer run (returns at once when one is under way). */
export async function runFileTransfer(hint?: FileTransferHint, options: FileTransferOptions = {}): Promise<void> {
  if (state.running) return;
  state.running = true;
  claimTransferOwner(true);
  emit();
  const tracked = isSyncProgressActive();
  try {
    const now = Date.now();
    const plan = await planFileTransfers(hint, options.ignoreBackoff ? Number.MAX_SAFE_INTEGER : now);
    state.total = plan.filter((item) => item.action !== "none").length;
    state.done = 0;
    if (isSyncProgressActive() && state.total > 0) reportSyncProgress("files", 0, state.total);
    const progress: TransferProgress = await runTransferPool(plan, runPlannedTransfer, (next, item) => {
      if (!item) return;
      state.done = next.completed;
      if (isSyncProgressActive() && next.total > 0) reportSyncProgress("files", next.completed, next.total);
      emit();
    });
    if (progress.success > 0) notifyMediaChanged();
    syncLog.info("Session médias terminée", { ...progress });
    assertTransferOwner();
    if (progress.deferred === 0) await syncStateRepository.markSyncOk(nowIso());
    const nextRetry = Date.parse((await mediaSyncStateRepository.getNextRetryAt()) ?? "");
    if (!options.deferReschedule && Number.isFinite(nextRetry) && nextRetry > Date.now()) scheduleFileTransfer(nextRetry - Date.now());
    resetFileTransferCounters();
    if (isSyncProgressActive()) resetSyncProgress();
    notifyMediaChanged();
  } catch (error) {
    syncLog.warn("Transfert fichiers interrompu", { error: errorText(error) });
    if (tracked) throw error;
  } finally {
    claimTransferOwner(false);
    state.running = false;
    emit();
  }
}

/** Queues a run behind any run under way or waiting; resolves when it has run. */
export function requestFileTransfer(hint?: FileTransferHint, options: FileTransferOptions = {}): Promise<void> {
  const turn = state.queue.then(() => runFileTransfer(hint, options));
  state.queue = turn.catch(() => undefined);
  return turn;
}

/** A waited run that ignores the back-off and plans no retry; its failure reaches the caller. */
export async function runManualFileTransfer(hint?: FileTransferHint): Promise<void> {
  cancelScheduledFileTransfer();
  resetFileTransferCounters();
  state.waitedRun = true;
  emit();
  try {
    await requestFileTransfer(hint, { deferReschedule: true, ignoreBackoff: true });
    resetFileTransferCounters();
    if (isSyncProgressActive()) resetSyncProgress();
  } finally {
    state.waitedRun = false;
    emit();
  }
}

export function startFileTransferInBackground(hint?: FileTransferHint): void {
  cancelScheduledFileTransfer();
  void requestFileTransfer(hint);
}

/** Reads one page of the manifest: the query of GET /api/media/manifest. */
export type ManifestPageFetcher = (query: string) => Promise<unknown>;

const apiManifestPage: ManifestPageFetcher = (query) => apiClient.get(`${MANIFEST_PATH}?${query}`, true);

/** Every page of the version 2 manifest (at most 100 pages of 100 items). */
export async function fetchMediaManifestV2(fetchPage: ManifestPageFetcher = apiManifestPage): Promise<MediaManifest> {
  const items: MediaManifest["items"] = [];
  let cursor: string | undefined;
  for (let page = 0; page < MANIFEST_MAX_PAGES; page++) {
    const query = new URLSearchParams({ version: "2", limit: String(MANIFEST_PAGE_LIMIT) });
    if (cursor !== undefined) query.set("cursor", cursor);
    const { manifest, source } = chooseManifest((await fetchPage(query.toString())) ?? {}, EMPTY_PULL_FILE_HINTS);
    if (source !== "v2" || manifest.serverTime === "") throw new Error(INVALID_MANIFEST);
    items.push(...manifest.items);
    if (manifest.nextCursor === undefined) return { version: 2, serverTime: manifest.serverTime, items };
    cursor = manifest.nextCursor;
  }
  throw new Error(INCOMPLETE_MANIFEST);
}

const OPR_PREFIX = "opr-";

/**
 * Brings the stored file states in line with the cloud's manifest (version
 * 2 when it can be read, else the pull's own hints) and gives the hints
 * rebuilt from it. States whose owner row is gone are dropped.
 */
export async function reconcileMediaManifest(hints: Partial<PullFileHints> | null, serverTime: string, fetchPage?: ManifestPageFetcher): Promise<ReconciledFileHints> {
  let fetched: MediaManifest | null = null;
  try {
    fetched = await fetchMediaManifestV2(fetchPage);
  } catch {
    syncLog.info("Manifeste médias v2 indisponible, fallback v1");
  }
  const { manifest, source } = fetched ? { manifest: fetched, source: "v2" as const } : chooseManifest(null, hints, serverTime);
  const now = Date.now();
  let skippedFromManifest = 0;
  for (const item of manifest.items) {
    const key = buildMediaKey(item.kind, item.localId);
    const stored = await mediaSyncStateRepository.get(key);
    const ownerMissing = !(await mediaOwnerExists(item.kind, item.localId, item.projectLocalId));
    if (ownerMissing && (item.kind.startsWith(OPR_PREFIX) || item.binaryState !== "ready")) {
      if (stored) await mediaSyncStateRepository.delete(key);
      skippedFromManifest++;
      continue;
    }
    const retryAt = Date.parse(stored?.nextRetryAt ?? "");
    const status =
      item.binaryState === "blocked"
        ? "blocked"
        : Number.isFinite(retryAt) && retryAt > now
          ? "deferred"
          : item.binaryState === "ready" && (stored?.baseRevision ?? 0) >= item.revision
            ? "success"
            : "pending";
    const success = status === "success";
    await mediaSyncStateRepository.upsert({
      mediaKey: key,
      kind: item.kind,
      localId: item.localId,
      projectLocalId: item.projectLocalId ?? stored?.projectLocalId ?? null,
      localGeneration: stored?.localGeneration ?? 0,
      baseRevision: stored?.lastErrorCode === "REVISION_CONFLICT" ? item.revision : (stored?.baseRevision ?? 0),
      remoteRevision: item.revision,
      status,
      retryCount: success ? 0 : (stored?.retryCount ?? 0),
      nextRetryAt: success ? null : (stored?.nextRetryAt ?? null),
      lastErrorCode: success ? null : item.binaryState === "blocked" ? "REMOTE_BLOCKED" : (stored?.lastErrorCode ?? null),
      expectedSize: item.size ?? stored?.expectedSize ?? null,
      binaryState: item.binaryState,
      downloadPath: item.downloadPath ?? null,
      manifestSource: source,
      updatedAt: nowIso(),
    });
  }
  const pruned: string[] = [];
  for (const stored of await mediaSyncStateRepository.list()) {
    if (stored.status !== "blocked" && stored.binaryState !== "blocked") continue;
    if (!(await mediaOwnerExists(stored.kind, stored.localId, stored.projectLocalId))) pruned.push(stored.mediaKey);
  }
  await mediaSyncStateRepository.deleteMany(pruned);
  if (skippedFromManifest > 0 || pruned.length > 0) syncLog.info("États médias bloqués orphelins ignorés", { skippedFromManifest, prunedLocal: pruned.length });
  return { ...manifestToPullHints(manifest), manifest, manifestSource: source };
}

/** The pull hints that a manifest gives back (OPR files give none). */
export function manifestToPullHints(manifest: MediaManifest): PullFileHints {
  const hints: PullFileHints = { photos: [], reports: [], projects: [], appSettings: [] };
  const reports = new Map<string, Record<string, unknown>>();
  const ADDRESS: Partial<Record<MediaKind, [keyof PullFileHints, string]>> = {
    photo: ["photos", "remoteUrl"],
    cover: ["projects", "coverRemoteUrl"],
    "settings-logo": ["appSettings", "pdfHeaderLogoRemoteUrl"],
    "report-pdf": ["reports", "pdfRemoteUrl"],
    "report-docx": ["reports", "docxRemoteUrl"],
  };
  for (const item of manifest.items) {
    const target = ADDRESS[item.kind];
    if (!target) continue;
    const base = { localId: item.localId, projectLocalId: item.projectLocalId, revision: item.revision, binaryState: item.binaryState, size: item.size };
    if (target[0] !== "reports") {
      hints[target[0]].push({ ...base, [target[1]]: item.downloadPath });
      continue;
    }
    let entry = reports.get(item.localId);
    if (!entry) {
      entry = { ...base };
      reports.set(item.localId, entry);
      hints.reports.push(entry);
    }
    entry[target[1]] = item.downloadPath;
  }
  return hints;
}

const HINT_LISTS: ReadonlyArray<keyof PullFileHints> = ["photos", "reports", "projects", "appSettings"];

function hintKey(entry: Record<string, unknown>): string | null {
  for (const value of [entry.localId, entry.id]) if (typeof value === "string" && value.trim() !== "") return value.trim();
  return null;
}

/** Keeps the hints of a pull without a version 2 manifest, merged into those stored before. */
export async function rememberPullFileHints(result: Partial<PullFileHints> & { manifestSource?: ManifestSource } | null | undefined): Promise<void> {
  if (!result || result.manifestSource === "v2") return;
  let stored: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse((await syncStateRepository.getLastPullFilesJson()) ?? "{}") as unknown;
    if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) stored = parsed as Record<string, unknown>;
  } catch {
    stored = {};
  }
  const merged: Record<string, Array<Record<string, unknown>>> = {};
  for (const list of HINT_LISTS) {
    const byKey = new Map<string, Record<string, unknown>>();
    const storedList = Array.isArray(stored[list]) ? (stored[list] as unknown[]) : [];
    for (const entry of [...storedList, ...(result[list] ?? [])]) {
      if (typeof entry !== "object" || entry === null) continue;
      const key = hintKey(entry as Record<string, unknown>);
      if (key !== null) byKey.set(key, { ...byKey.get(key), ...(entry as Record<string, unknown>) });
    }
    if (byKey.size > 0) merged[list] = [...byKey.values()];
  }
  if (Object.keys(merged).length > 0) await syncStateRepository.setLastPullFilesJson(JSON.stringify(merged));
}

/** Connects the transfer to the synchronisation runs. */
export function installFileTransfer(): void {
  registerFileTransfer({
    countPlannedUploads,
    async countPendingFiles(pullResult) {
      const hint = (pullResult as { fileHints?: FileTransferHint } | null)?.fileHints;
      await rememberPullFileHints(hint as ReconciledFileHints | null);
      return (await planFileTransfers(hint)).filter((item) => item.action !== "none").length;
    },
    runFilePhase: async (pullResult, wait) => {
      const hint = (pullResult as { fileHints?: FileTransferHint } | null)?.fileHints;
      if (wait) await runManualFileTransfer(hint);
      else startFileTransferInBackground(hint);
    },
    reconcilePull: (hints, serverTime, fetchPage) => reconcileMediaManifest(hints as Partial<PullFileHints> | null, serverTime, fetchPage),
    requestFileTransfer: () => void requestFileTransfer(),
    cancelScheduledFileTransfer,
    resetFileTransferCounters,
    getFileTransferState,
    subscribeFileTransfer,
  });
}
