// The vocabulary and the decisions of the file traffic with the cloud: media
// kinds and keys, the idempotency key of an upload, how a local file is
// described, the cloud's list of files (the media manifest) in its three
// forms, the decision taken for each file and the plan of a transfer run,
// the retry back-off, the progress of a run and its pool of three workers.

import { findAccountFile } from "../data/account/accountFiles";
import type { FileInfo } from "../data/account/fileOps";
import {
  buildMediaKey,
  isMediaKind,
  mediaSyncStateRepository,
  type ManifestSource,
  type MediaBinaryState,
  type MediaKind,
  type MediaSyncState,
} from "../data/sync/mediaSyncStateRepository";
import { isSafeId } from "./pulledIds";

export { buildMediaKey, isMediaKind, MEDIA_KINDS, type MediaKind } from "../data/sync/mediaSyncStateRepository";

/** usage "convocation_proof" gives opr-convocation-proof, any other opr-photo. */
export function oprMediaKindOfUsage(usage: unknown): MediaKind {
  return usage === "convocation_proof" ? "opr-convocation-proof" : "opr-photo";
}

/** The kind of an OPR document version's file by its name (".pdf" or ".docx"), else null: not transferred. */
export function oprDocumentKindOfFile(fileName: unknown): MediaKind | null {
  const name = String(fileName ?? "").trim().toLowerCase();
  if (name.endsWith(".pdf")) return "opr-document-pdf";
  if (name.endsWith(".docx")) return "opr-document-docx";
  return null;
}

const wholeAtLeastZero = (value: number): number => (Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0);

/** "<media key>:<localGeneration>:<baseRevision>", both rounded down and at least 0. */
export function buildIdempotencyKey(mediaKey: string, localGeneration: number, baseRevision: number): string {
  return `${mediaKey.trim()}:${wholeAtLeastZero(localGeneration)}:${wholeAtLeastZero(baseRevision)}`;
}

/** The generation of a file from what is known of it: mtime in ms, else size, at least 1; 0 for no file or a folder. */
export function generationOfInfo(info: FileInfo | null): number {
  if (!info || !info.exists || info.isDirectory) return 0;
  const mtime = Math.floor(Number(info.modificationTime ?? 0));
  const value = Number.isFinite(mtime) && mtime > 0 ? mtime : Math.floor(Number(info.size ?? 0));
  return Math.max(1, Number.isFinite(value) ? value : 1);
}

const SYNC_DOWNLOAD_FOLDERS = ["/sync/photos/", "/sync/reports/", "/sync/covers/", "/sync/settings/", "/sync/opr/"];

/** True for a file that the transfer downloaded (it lies under one of the account's sync/ folders). */
export function isSyncDownloadPath(path: string | null | undefined): boolean {
  const text = String(path ?? "").replace(/\\/g, "/");
  return SYNC_DOWNLOAD_FOLDERS.some((folder) => text.includes(folder));
}

export interface LocalMediaEntry {
  kind: MediaKind;
  localId: string;
  projectLocalId: string | null;
  localUri: string;
  binaryPresent: boolean;
  size?: number;
  localGeneration: number;
  baseRevision: number;
  needsUpload: boolean;
  retryCount: number;
  /** ms since the epoch, or null. */
  nextRetryAt: number | null;
}

function instantOrNull(text: string | null | undefined): number | null {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

/**
 * How the planner sees one file that a local row names. Only a file inside
 * the bound account's folder counts as present: a path that a row holds
 * towards any other place is treated as no file, so it is never sent.
 */
export async function describeLocalMedia(
  kind: MediaKind,
  localId: string,
  projectLocalId: string | null,
  localUri: string,
  /** The file's stored state when already read (null: none); read here when left out. */
  stored?: MediaSyncState | null,
): Promise<LocalMediaEntry> {
  const state = stored !== undefined ? stored : await mediaSyncStateRepository.get(buildMediaKey(kind, localId));
  const found = localUri.trim() === "" ? null : await findAccountFile(localUri);
  const info = found?.info ?? null;
  const binaryPresent = !!info && info.exists && !info.isDirectory && !(typeof info.size === "number" && info.size <= 0);
  const localGeneration = binaryPresent ? generationOfInfo(info) : 0;
  const adopted = !!state && state.manifestSource !== null && state.binaryState === "ready" && state.localGeneration === 0 && state.baseRevision === 0;
  const needsUpload = binaryPresent && !isSyncDownloadPath(localUri) && !adopted && localGeneration !== (state?.localGeneration ?? 0);
  const entry: LocalMediaEntry = {
    kind,
    localId,
    projectLocalId,
    localUri,
    binaryPresent,
    localGeneration,
    baseRevision: state?.baseRevision ?? 0,
    needsUpload,
    retryCount: state?.retryCount ?? 0,
    nextRetryAt: instantOrNull(state?.nextRetryAt),
  };
  if (info && typeof info.size === "number") entry.size = info.size;
  return entry;
}

export interface MediaManifestItem {
  kind: MediaKind;
  localId: string;
  projectLocalId?: string;
  revision: number;
  binaryState: MediaBinaryState;
  size?: number;
  downloadPath?: string;
}

export interface MediaManifest {
  version: 2;
  serverTime: string;
  items: MediaManifestItem[];
  nextCursor?: string;
}

/** The four lists of file hints that a pull carries (records of photos, reports, projects, settings). */
export interface PullFileHints {
  photos: Array<Record<string, unknown>>;
  reports: Array<Record<string, unknown>>;
  projects: Array<Record<string, unknown>>;
  appSettings: Array<Record<string, unknown>>;
}

export const EMPTY_PULL_FILE_HINTS: PullFileHints = Object.freeze({ photos: [], reports: [], projects: [], appSettings: [] }) as PullFileHints;

/** The file hints of a pull answer: its photos, reports, projects and settings records. */
export function pullFileHintsOf(response: Record<string, unknown> | null | undefined): PullFileHints {
  const list = (key: keyof PullFileHints) => (Array.isArray(response?.[key]) ? (response![key] as unknown[]).filter((r): r is Record<string, unknown> => typeof r === "object" && r !== null) : []);
  return { photos: list("photos"), reports: list("reports"), projects: list("projects"), appSettings: list("appSettings") };
}

/** The trimmed text when the value is a text starting with "/api/", else undefined. */
export function toApiDownloadPath(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const text = value.trim();
  return text.startsWith("/api/") ? text : undefined;
}

const isBinaryState = (value: unknown): value is MediaBinaryState => value === "ready" || value === "metadata_only" || value === "blocked";
const nonBlank = (value: unknown): string | undefined => (typeof value === "string" && value.trim() !== "" ? value.trim() : undefined);

/** A cloud id that can name a row and a file: the pulled-id check. */
function safeLocalId(value: unknown): string | undefined {
  const text = nonBlank(value);
  return text !== undefined && isSafeId(text) ? text : undefined;
}

const byMediaKey = (a: MediaManifestItem, b: MediaManifestItem) => buildMediaKey(a.kind, a.localId).localeCompare(buildMediaKey(b.kind, b.localId), "fr");

function parseManifestItem(raw: unknown): MediaManifestItem | null {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const item = raw as Record<string, unknown>;
  if (!isMediaKind(item.kind)) return null;
  // The local id names a row and the downloaded file: the same check as pulled ids.
  const localId = safeLocalId(item.localId);
  if (localId === undefined || !isBinaryState(item.binaryState) || !("revision" in item)) return null;
  const revision = item.revision === null || item.revision === "" ? 0 : Number(item.revision);
  if (!Number.isInteger(revision) || revision < 0) return null;
  const projectText = nonBlank(item.projectLocalId);
  if (projectText !== undefined && !isSafeId(projectText)) return null;
  const parsed: MediaManifestItem = { kind: item.kind, localId, revision, binaryState: item.binaryState };
  if (projectText !== undefined) parsed.projectLocalId = projectText;
  const size = Number(item.size);
  if ("size" in item && Number.isFinite(size) && size >= 0) parsed.size = size;
  const downloadPath = toApiDownloadPath(item.downloadPath);
  if (downloadPath !== undefined) parsed.downloadPath = downloadPath;
  return parsed;
}

/** A version 2 answer of the manifest endpoint, or null when it or any of its items is not valid. */
export function parseManifestV2(answer: unknown): MediaManifest | null {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return null;
  const body = answer as Record<string, unknown>;
  if (body.version !== 2 || !Array.isArray(body.items) || typeof body.serverTime !== "string") return null;
  const items: MediaManifestItem[] = [];
  for (const raw of body.items) {
    const item = parseManifestItem(raw);
    if (!item) return null;
    items.push(item);
  }
  const manifest: MediaManifest = { version: 2, serverTime: body.serverTime, items: items.sort(byMediaKey) };
  const cursor = nonBlank(body.nextCursor);
  if (cursor !== undefined) manifest.nextCursor = cursor;
  return manifest;
}

const HINT_SOURCES: ReadonlyArray<{ list: keyof PullFileHints; kind: MediaKind; address: string }> = [
  { list: "photos", kind: "photo", address: "remoteUrl" },
  { list: "projects", kind: "cover", address: "coverRemoteUrl" },
  { list: "reports", kind: "report-pdf", address: "pdfRemoteUrl" },
  { list: "reports", kind: "report-docx", address: "docxRemoteUrl" },
  { list: "appSettings", kind: "settings-logo", address: "pdfHeaderLogoRemoteUrl" },
];

function wholeFrom(...values: unknown[]): number | undefined {
  for (const value of values) if (typeof value === "number" && Number.isInteger(value)) return value;
  return undefined;
}

function hintItem(hint: Record<string, unknown>, kind: MediaKind, address: string): MediaManifestItem | null {
  const localId = kind === "settings-logo" ? "default" : safeLocalId(hint.localId) ?? (nonBlank(hint.localId) === undefined ? safeLocalId(hint.id) : undefined);
  if (localId === undefined) return null;
  const url = nonBlank(hint[address]);
  const stated = nonBlank(hint.binaryState);
  const binaryState: MediaBinaryState = stated === "blocked" || stated === "metadata_only" ? stated : url !== undefined ? "ready" : "metadata_only";
  const item: MediaManifestItem = { kind, localId, revision: 0, binaryState };
  const revision = [hint.revision, hint.version].find((v) => typeof v === "number" && Number.isInteger(v) && v >= 0);
  if (typeof revision === "number") item.revision = revision;
  const project = safeLocalId(hint.projectLocalId);
  if (project !== undefined) item.projectLocalId = project;
  const size = [hint.size, hint.fileSize].find((v) => wholeFrom(v) !== undefined && (v as number) > 0);
  if (typeof size === "number") item.size = size;
  const downloadPath = toApiDownloadPath(url);
  if (downloadPath !== undefined) item.downloadPath = downloadPath;
  return item;
}

/** The manifest derived from the file hints of a pull (form v1). */
export function manifestFromPullHints(hints: Partial<PullFileHints> | null | undefined, serverTime = ""): MediaManifest {
  const items: MediaManifestItem[] = [];
  for (const { list, kind, address } of HINT_SOURCES) {
    for (const hint of hints?.[list] ?? []) {
      if (typeof hint !== "object" || hint === null) continue;
      const item = hintItem(hint, kind, address);
      if (item) items.push(item);
    }
  }
  return { version: 2, serverTime, items: items.sort(byMediaKey) };
}

/** The parsed version 2 answer (source v2), else the form derived from the hints (source v1). */
export function chooseManifest(answer: unknown, hints: Partial<PullFileHints> | null | undefined, serverTime = ""): { manifest: MediaManifest; source: ManifestSource } {
  const parsed = answer === null || answer === undefined ? null : parseManifestV2(answer);
  return parsed ? { manifest: parsed, source: "v2" } : { manifest: manifestFromPullHints(hints, serverTime), source: "v1" };
}

/** The manifest rebuilt from the stored states (`states` when already read) that know the cloud's state of their file. */
export async function manifestFromStoredStates(states?: readonly MediaSyncState[]): Promise<MediaManifest> {
  const items: MediaManifestItem[] = [];
  for (const state of states ?? (await mediaSyncStateRepository.list())) {
    if (state.binaryState === null) continue;
    const item: MediaManifestItem = { kind: state.kind, localId: state.localId, revision: state.remoteRevision, binaryState: state.binaryState };
    if (state.projectLocalId !== null) item.projectLocalId = state.projectLocalId;
    if (state.expectedSize !== null) item.size = state.expectedSize;
    if (state.downloadPath !== null) item.downloadPath = state.downloadPath;
    items.push(item);
  }
  return { version: 2, serverTime: "", items };
}

export type MediaAction = "none" | "upload" | "download" | "blocked";
export type MediaReason = "backoff" | "already_current" | "local_newer" | "remote_blocked" | "metadata_only" | "remote_newer" | "binary_missing";

export interface MediaDecision {
  action: MediaAction;
  reason: MediaReason;
}

const decision = (action: MediaAction, reason: MediaReason): MediaDecision => ({ action, reason });

/** The action for one file; the first matching row of the decision table wins. */
export function decideMediaAction(local: LocalMediaEntry | null | undefined, remote: MediaManifestItem | null | undefined, now: number): MediaDecision {
  const present = !!local?.binaryPresent;
  if (local && local.nextRetryAt !== null && local.nextRetryAt > now) return decision("none", "backoff");
  if (!local && remote && remote.binaryState !== "ready") return decision("none", "already_current");
  if (remote?.binaryState === "blocked") return present ? decision("upload", "local_newer") : decision("blocked", "remote_blocked");
  if (remote?.binaryState === "metadata_only") return present ? decision("upload", "metadata_only") : decision("blocked", "metadata_only");
  if (remote) {
    if (present && local!.needsUpload) return decision("upload", "local_newer");
    if (present && local!.baseRevision < remote.revision) return remote.downloadPath ? decision("download", "remote_newer") : decision("blocked", "binary_missing");
    if (present) return decision("none", "already_current");
    return remote.downloadPath ? decision("download", "binary_missing") : decision("blocked", "binary_missing");
  }
  return present ? decision("upload", "local_newer") : decision("blocked", "binary_missing");
}

export interface MediaPlanItem {
  key: string;
  kind: MediaKind;
  localId: string;
  projectLocalId: string | null;
  action: MediaAction;
  reason: MediaReason;
  localGeneration: number;
  baseRevision: number;
  remoteRevision: number;
  expectedSize?: number;
  downloadPath?: string;
}

/** One item per media key of the local entries and the manifest, in character-code order of the keys. */
export function planMediaTransfers(entries: readonly LocalMediaEntry[], manifest: MediaManifest, now: number): MediaPlanItem[] {
  const locals = new Map(entries.map((entry) => [buildMediaKey(entry.kind, entry.localId), entry]));
  const remotes = new Map(manifest.items.map((item) => [buildMediaKey(item.kind, item.localId), item]));
  const keys = [...new Set([...locals.keys(), ...remotes.keys()])].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return keys.map((key) => {
    const local = locals.get(key);
    const remote = remotes.get(key);
    const { action, reason } = decideMediaAction(local, remote, now);
    const item: MediaPlanItem = {
      key,
      kind: (local?.kind ?? remote?.kind)!,
      localId: (local?.localId ?? remote?.localId)!,
      projectLocalId: local ? local.projectLocalId : (remote?.projectLocalId ?? null),
      action,
      reason,
      localGeneration: local?.localGeneration ?? 0,
      baseRevision: local?.baseRevision ?? 0,
      remoteRevision: remote?.revision ?? 0,
    };
    if (remote?.size !== undefined) item.expectedSize = remote.size;
    if (remote?.downloadPath !== undefined) item.downloadPath = remote.downloadPath;
    return item;
  });
}

export type TransferOutcome = "success" | "blocked" | "deferred";

export interface TransferProgress {
  total: number;
  completed: number;
  success: number;
  blocked: number;
  deferred: number;
  finished: boolean;
}

export function newTransferProgress(plan: readonly MediaPlanItem[]): TransferProgress {
  const total = plan.filter((item) => item.action !== "none").length;
  return { total, completed: 0, success: 0, blocked: 0, deferred: 0, finished: total === 0 };
}

export function advanceTransferProgress(progress: TransferProgress, outcome: TransferOutcome): TransferProgress {
  if (progress.finished) return progress;
  const completed = Math.min(progress.total, progress.completed + 1);
  return { ...progress, completed, [outcome]: progress[outcome] + 1, finished: completed === progress.total };
}

/** 30 s after the first failure, doubling, at most 30 min. */
export function mediaRetryDelay(retryCount: number): number {
  const k = Math.min(16, Math.max(0, Math.floor(Number(retryCount) || 0) - 1));
  return Math.min(1_800_000, 30_000 * 2 ** k);
}

export const TRANSFER_WORKERS = 3;

/**
 * Carries out the items that have an action, three at a time, in plan
 * order; the listener gets the progress once at the start and after each
 * outcome. A failing worker fails the pool once the others have finished
 * their current item.
 */
export async function runTransferPool(
  plan: readonly MediaPlanItem[],
  worker: (item: MediaPlanItem) => Promise<TransferOutcome>,
  listener: (progress: TransferProgress, item?: MediaPlanItem) => void = () => undefined,
): Promise<TransferProgress> {
  const items = plan.filter((item) => item.action !== "none");
  let progress = newTransferProgress(items);
  listener(progress);
  let next = 0;
  let failure: { error: unknown } | null = null;
  const work = async () => {
    while (failure === null && next < items.length) {
      const item = items[next++];
      let outcome: TransferOutcome;
      try {
        outcome = await worker(item);
      } catch (error) {
        failure ??= { error };
        return;
      }
      // Read after the wait: the other workers have moved the progress meanwhile.
      progress = advanceTransferProgress(progress, outcome);
      listener(progress, item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(TRANSFER_WORKERS, items.length) }, work));
  if (failure !== null) throw (failure as { error: unknown }).error;
  return progress;
}
