// One planned file of a transfer run: the upload of a local file to the
// cloud, the download of a cloud file into the account's sync/ folder with
// its owner row pointed at it, or the record that it cannot move. Every
// attempt ends in an outcome and leaves the file's state written; cloud and
// file errors become outcomes, database errors reach the run.

import { findAccountFile } from "../data/account/accountFiles";
import { accountAbsolutePath, accountConfigPath } from "../data/account/accountPaths";
import { errorText } from "../data/db/errors";
import { nowIso } from "../data/db/ids";
import { getDb } from "../data/account/accountDb";
import type { SqlStatement } from "../data/db/dbAdapter";
import {
  mediaSyncStateRepository,
  transferOutcomeStatement,
  upsertStateStatement,
  type MediaKind,
  type MediaSyncState,
  type RetryRule,
  type TransferOutcomeRecord,
} from "../data/sync/mediaSyncStateRepository";
import { getApiBaseUrl } from "../shell/config";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { DownloadHttpError, downloadToFile, uploadMultipart } from "./accountFileTransfer";
import { buildIdempotencyKey, generationOfInfo, mediaRetryDelay, type MediaPlanItem, type TransferOutcome } from "./mediaPlanner";
import { findMediaOwner, ownerFileStatement, readOwnerFile } from "./mediaOwners";
import { isSafeId } from "./pulledIds";
import { RunAbandonedError, runOwnerMark, stillOwns, type RunOwner } from "./runOwner";
import { syncLog } from "./syncLog";

export const MEDIA_UPLOAD_PATH = "/api/media/upload-v2";
export const MAX_MEDIA_UPLOAD_BYTES = 8 * 1024 * 1024;
const MAX_UPLOAD_ATTEMPTS = 4;
const MAX_RETRY_COUNT = 20;
const MAX_RETRY_AFTER_MS = 15_000;

/** The wait between 429 retries; tests shorten it. */
let sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
export function setTransferSleep(next: ((ms: number) => Promise<void>) | null): void {
  sleep = next ?? ((ms) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
}

export type UploadFormFields = { assetKey: string; kind: MediaKind; ownerIdentifier: string; projectIdentifier: string };

/** The four first form fields of an upload. */
export function uploadFormFields(item: Pick<MediaPlanItem, "key" | "kind" | "localId" | "projectLocalId">): UploadFormFields {
  const project = item.projectLocalId?.trim() || item.localId;
  if (item.kind === "cover") return { assetKey: item.key, kind: item.kind, ownerIdentifier: "", projectIdentifier: project };
  if (item.kind === "settings-logo") return { assetKey: item.key, kind: item.kind, ownerIdentifier: "default", projectIdentifier: "" };
  return { assetKey: item.key, kind: item.kind, ownerIdentifier: item.localId, projectIdentifier: project };
}

/** The content type of the file part, from the file name. */
export function uploadContentType(fileName: string): string {
  if (fileName.endsWith(".pdf")) return "application/pdf";
  if (fileName.endsWith(".docx")) return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  if (fileName.toLowerCase().endsWith(".png")) return "image/png";
  return "image/jpeg";
}

const DEFAULT_FILE_NAMES: Record<MediaKind, string> = {
  photo: "photo.jpg",
  cover: "cover.jpg",
  "settings-logo": "pdf-header-logo.png",
  "opr-photo": "opr-photo.jpg",
  "opr-convocation-proof": "convocation-proof.pdf",
  "opr-document-pdf": "opr-document.pdf",
  "opr-document-docx": "opr-document.docx",
  "opr-signature": "opr-signature.png",
  "report-pdf": "report.pdf",
  "report-docx": "report.docx",
};

/** The file name an upload sends for the owner's file. */
export function uploadFileName(kind: MediaKind, path: string, ownerFileName: string | null): string {
  if (kind === "cover" || kind === "settings-logo") return DEFAULT_FILE_NAMES[kind];
  if (kind === "opr-signature") {
    const extension = /\.(png|jpe?g|webp)$/i.exec(path)?.[0];
    return `opr-signature${extension ?? ".png"}`;
  }
  return ownerFileName?.trim() || DEFAULT_FILE_NAMES[kind];
}

/** The wait before a 429 retry: the retry-after seconds when positive, else 1 s, 2 s, 4 s; at most 15 s. */
export function retryAfterDelay(attempt: number, retryAfter: string | null | undefined): number {
  const seconds = Number(/^\s*(\d+)/.exec(retryAfter ?? "")?.[1] ?? NaN);
  if (Number.isFinite(seconds) && seconds > 0) return Math.min(MAX_RETRY_AFTER_MS, seconds * 1000);
  return Math.min(MAX_RETRY_AFTER_MS, 1000 * 2 ** (attempt - 1));
}

/** A failed download: blocked for a 404 (the cloud lost the file) unless the file is not ready yet, else deferred. */
export function downloadFailureOutcome(status: number | null | undefined, code: string | null | undefined): TransferOutcome {
  return status === 404 && code !== "BINARY_NOT_READY" ? "blocked" : "deferred";
}

const retryInstant = (retryCount: number) => new Date(Date.now() + mediaRetryDelay(retryCount)).toISOString();
// The account and sign-in session of the transfer run under way. A run goes
// on in the background after a sign-out: before each write it checks that
// they are still the bound ones, so that nothing of one account reaches the
// database or the files of the next.
let transferOwner: Pick<RunOwner, "accountId" | "session"> | null = null;

/** Marks the run about to start as the bound account's; null once it has ended. */
export function claimTransferOwner(claim: boolean): void {
  transferOwner = claim ? runOwnerMark() : null;
}

/** Raises `RunAbandonedError` when the run's account or session has ended. */
export function assertTransferOwner(): void {
  if (transferOwner !== null && !stillOwns(transferOwner)) throw new RunAbandonedError();
}

const splitKey = (mediaKey: string) => {
  const at = mediaKey.indexOf(":");
  return { kind: mediaKey.slice(0, at) as MediaKind, localId: mediaKey.slice(at + 1) };
};

// The outcomes that the workers record while a write is under way wait for
// it and then go together in one call: one commit (one flush of the
// database) for several files instead of one each. Each caller resolves
// once its own statements are committed, and only its own failure reaches it.
interface GroupedWrite {
  statements: readonly SqlStatement[];
  resolve: () => void;
  reject: (error: unknown) => void;
}
let pendingGroup: GroupedWrite[] | null = null;
let lastWrite: Promise<void> = Promise.resolve();

/** Writes `statements` together, in the next group write of the run's outcomes. */
function writeWithOthers(statements: readonly SqlStatement[]): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const write = { statements, resolve, reject };
    if (pendingGroup !== null) {
      pendingGroup.push(write);
      return;
    }
    const group = [write];
    pendingGroup = group;
    lastWrite = lastWrite.then(() => {
      // Closed once the write before it has ended: what comes later waits for the next.
      pendingGroup = null;
      return writeGroup(group);
    });
  });
}

/** Writes the group in one call; when it fails, each write again alone, so that one refused write does not undo the others. */
async function writeGroup(group: readonly GroupedWrite[]): Promise<void> {
  try {
    const db = await getDb();
    assertTransferOwner();
    await db.runGroupAsync(group.flatMap((write) => write.statements));
    for (const write of group) write.resolve();
  } catch (error) {
    if (group.length === 1) group[0].reject(error);
    else for (const write of group) await writeGroup([write]);
  }
}

/** Writes the state after an upload attempt that got an answer (or failed on the way). */
export async function recordUploadOutcome(mediaKey: string, projectLocalId: string | null, localGeneration: number, accepted: boolean, code: string | null, revision: number | null): Promise<void> {
  assertTransferOwner();
  const stored = await mediaSyncStateRepository.get(mediaKey);
  const retryCount = Math.min(MAX_RETRY_COUNT, (stored?.retryCount ?? 0) + 1);
  const state: MediaSyncState = {
    mediaKey,
    ...splitKey(mediaKey),
    projectLocalId: projectLocalId || stored?.projectLocalId || null,
    localGeneration: accepted ? localGeneration : (stored?.localGeneration ?? 0),
    baseRevision: accepted ? Math.max(0, stored?.baseRevision ?? 0, revision ?? stored?.remoteRevision ?? 0) : (stored?.baseRevision ?? 0),
    remoteRevision: Math.max(stored?.remoteRevision ?? 0, revision ?? 0),
    status: accepted ? "success" : "deferred",
    retryCount: accepted ? 0 : retryCount,
    nextRetryAt: accepted ? null : retryInstant(retryCount),
    lastErrorCode: accepted ? null : code,
    expectedSize: stored?.expectedSize ?? null,
    binaryState: accepted ? "ready" : (stored?.binaryState ?? null),
    downloadPath: stored?.downloadPath ?? null,
    manifestSource: stored?.manifestSource ?? null,
    updatedAt: nowIso(),
  };
  await writeWithOthers([upsertStateStatement(state)]);
}

const RETRY_RULE: RetryRule = { maxRetryCount: MAX_RETRY_COUNT, delayMs: mediaRetryDelay };

/** What an outcome of the item writes over its stored state. */
function outcomeRecord(item: MediaPlanItem, outcome: TransferOutcome, code: string | null, localGeneration: number): TransferOutcomeRecord {
  return {
    mediaKey: item.key,
    kind: item.kind,
    localId: item.localId,
    projectLocalId: item.projectLocalId || null,
    localGeneration,
    status: outcome,
    baseRevision: outcome === "success" ? item.remoteRevision : item.baseRevision,
    remoteRevision: item.remoteRevision,
    lastErrorCode: code,
    expectedSize: item.expectedSize ?? null,
    downloadPath: item.downloadPath ?? null,
    updatedAt: nowIso(),
  };
}

/** Writes the state after a download or a blocked item. */
export async function recordTransferOutcome(item: MediaPlanItem, outcome: TransferOutcome, code: string | null, localGeneration = item.localGeneration): Promise<void> {
  assertTransferOwner();
  await writeWithOthers([transferOutcomeStatement(outcomeRecord(item, outcome, code, localGeneration), RETRY_RULE)]);
}

/**
 * Points the owner row at the downloaded file and records the success, in
 * one call that writes both or neither.
 */
async function recordDownload(item: MediaPlanItem, absolutePath: string, localGeneration: number): Promise<void> {
  assertTransferOwner();
  await writeWithOthers([ownerFileStatement(item.kind, item.localId, absolutePath), transferOutcomeStatement(outcomeRecord(item, "success", null, localGeneration), RETRY_RULE)]);
}

interface FailedAnswer {
  code: string;
  retryAfter: string | null;
}

function readFailedAnswer(body: string): FailedAnswer {
  let parsed: Record<string, unknown> = {};
  try {
    const value = JSON.parse(body) as unknown;
    if (typeof value === "object" && value !== null) parsed = value as Record<string, unknown>;
  } catch {
    // A body that is not JSON carries no code.
  }
  const code = typeof parsed.code === "string" ? parsed.code : "";
  const raw = [parsed.retryAfter, parsed.retry_after, parsed.retryAfterSeconds].find((v) => v !== undefined && v !== null);
  const retryAfter = typeof raw === "string" ? raw : typeof raw === "number" && Number.isFinite(raw) ? String(raw) : null;
  return { code, retryAfter };
}

function revisionOf(body: string): number | null {
  try {
    const revision = (JSON.parse(body) as { revision?: unknown } | null)?.revision;
    return typeof revision === "number" && Number.isInteger(revision) && revision >= 0 ? revision : null;
  } catch {
    return null;
  }
}

/**
 * Sends one local file to the cloud (up to four attempts while answered
 * 429). Only a file inside the bound account's folder is ever read and sent.
 * True when the cloud accepted it. A refusal before any request (no token,
 * file missing, outside the account folder, empty or over 8 MiB) records
 * nothing, so the next run tries again.
 */
export async function uploadMediaFile(mediaKey: string, fields: UploadFormFields, localPath: string, fileName: string, projectLocalId: string | null): Promise<boolean> {
  const token = tokenStorage.getAccess();
  if (!token) return false;
  const found = await findAccountFile(localPath);
  if (found === null || found.info.isDirectory) {
    syncLog.warn("Fichier local introuvable pour upload", { fileUri: localPath });
    return false;
  }
  const size = found.info.size ?? 0;
  if (size > MAX_MEDIA_UPLOAD_BYTES) {
    syncLog.warn("Fichier trop volumineux pour la sync mobile", { fileName, size });
    return false;
  }
  if (size <= 0) {
    syncLog.warn("Fichier vide ignoré pour upload cloud", { fileName, fileUri: localPath });
    return false;
  }
  let localGeneration = 0;
  try {
    localGeneration = generationOfInfo(found.info);
    const baseRevision = (await mediaSyncStateRepository.get(mediaKey))?.baseRevision ?? 0;
    const parameters = { ...fields, localGeneration: String(localGeneration), baseRevision: String(baseRevision) };
    const headers = { Authorization: `Bearer ${token}`, "Idempotency-Key": buildIdempotencyKey(mediaKey, localGeneration, baseRevision) };
    const url = `${getApiBaseUrl()}${MEDIA_UPLOAD_PATH}`;
    for (let attempt = 1; attempt <= MAX_UPLOAD_ATTEMPTS; attempt++) {
      const answer = await uploadMultipart(url, found.path, { httpMethod: "POST", fieldName: "file", parameters, headers, mimeType: uploadContentType(fileName) });
      if (answer.status >= 200 && answer.status < 300) {
        await recordUploadOutcome(mediaKey, projectLocalId, localGeneration, true, null, revisionOf(answer.body));
        syncLog.info("Fichier uploadé vers le cloud", { path: MEDIA_UPLOAD_PATH, fileName });
        return true;
      }
      const { code, retryAfter } = readFailedAnswer(answer.body);
      if (code === "STORAGE_QUOTA_EXCEEDED" || answer.status === 413) {
        await recordUploadOutcome(mediaKey, projectLocalId, localGeneration, false, code || "HTTP_413", null);
        syncLog.warn("Quota stockage cloud atteint — upload interrompu", { path: MEDIA_UPLOAD_PATH, fileName });
        return false;
      }
      if (answer.status === 429 && attempt < MAX_UPLOAD_ATTEMPTS) {
        const delayMs = retryAfterDelay(attempt, retryAfter);
        syncLog.warn("Upload limité par le serveur (429), retry planifié", {
          path: MEDIA_UPLOAD_PATH,
          fileName,
          attempt,
          maxRetries: MAX_UPLOAD_ATTEMPTS - 1,
          delayMs,
          localId: fields.ownerIdentifier || splitKey(mediaKey).localId,
          projectLocalId,
        });
        await sleep(delayMs);
        continue;
      }
      syncLog.warn("Upload fichier échoué", { path: MEDIA_UPLOAD_PATH, status: answer.status, body: answer.body.slice(0, 200) });
      await recordUploadOutcome(mediaKey, projectLocalId, localGeneration, false, code || `HTTP_${answer.status}`, null);
      return false;
    }
    return false;
  } catch (error) {
    await recordUploadOutcome(mediaKey, projectLocalId, localGeneration, false, "NETWORK_OR_IO", null);
    syncLog.warn("Upload fichier interrompu", { path: MEDIA_UPLOAD_PATH, fileName, error: errorText(error) });
    return false;
  }
}

export async function uploadPlannedItem(item: MediaPlanItem): Promise<TransferOutcome> {
  const owner = await readOwnerFile(item.kind, item.localId);
  if (!owner || owner.path.trim() === "") {
    await recordTransferOutcome(item, "blocked", "LOCAL_BINARY_MISSING");
    return "blocked";
  }
  const fileName = uploadFileName(item.kind, owner.path, owner.fileName);
  return (await uploadMediaFile(item.key, uploadFormFields(item), owner.path, fileName, item.projectLocalId)) ? "success" : "deferred";
}

const DOWNLOAD_TARGETS: Record<MediaKind, { folder: string; extension: string | ((ownerFileName: string | null) => string) }> = {
  photo: { folder: "photos", extension: "jpg" },
  cover: { folder: "covers", extension: "jpg" },
  "report-pdf": { folder: "reports", extension: "pdf" },
  "report-docx": { folder: "reports", extension: "docx" },
  "settings-logo": { folder: "settings", extension: "png" },
  "opr-photo": { folder: "opr/media", extension: (name) => ownerExtension(name) ?? "jpg" },
  "opr-convocation-proof": { folder: "opr/media", extension: (name) => ownerExtension(name) ?? "pdf" },
  "opr-document-pdf": { folder: "opr/documents", extension: "pdf" },
  "opr-document-docx": { folder: "opr/documents", extension: "docx" },
  "opr-signature": { folder: "opr/signatures", extension: "png" },
};

function ownerExtension(fileName: string | null): string | null {
  const extension = /\.([A-Za-z0-9]+)$/.exec(fileName ?? "")?.[1]?.toLowerCase();
  return extension && ["pdf", "docx", "png", "jpg", "jpeg", "webp"].includes(extension) ? extension : null;
}

/** The account-relative path a download of the file lands at. */
export function downloadTargetOf(kind: MediaKind, localId: string, ownerFileName: string | null = null): string {
  const { folder, extension } = DOWNLOAD_TARGETS[kind];
  const name = kind === "settings-logo" ? "pdf-header-logo" : localId;
  return `sync/${folder}/${name}.${typeof extension === "string" ? extension : extension(ownerFileName)}`;
}

const OPR_KINDS = new Set<MediaKind>(["opr-photo", "opr-convocation-proof", "opr-document-pdf", "opr-document-docx", "opr-signature"]);

export async function downloadPlannedItem(item: MediaPlanItem): Promise<TransferOutcome> {
  if (!item.downloadPath) {
    await recordTransferOutcome(item, "blocked", "REMOTE_BINARY_MISSING");
    return "blocked";
  }
  let ownerFileName: string | null = null;
  if (OPR_KINDS.has(item.kind)) {
    const owner = await findMediaOwner(item.kind, item.localId, item.projectLocalId, true);
    if (!owner) {
      await recordTransferOutcome(item, "blocked", "LOCAL_OWNER_MISSING");
      return "blocked";
    }
    ownerFileName = owner.fileName;
  }
  // The local id becomes a file name: an id that could leave the folder is never used.
  if (!isSafeId(item.localId)) {
    await recordTransferOutcome(item, "blocked", "LOCAL_OWNER_MISSING");
    return "blocked";
  }
  const target = downloadTargetOf(item.kind, item.localId, ownerFileName);
  try {
    const url = item.downloadPath.startsWith("/api/") ? `${getApiBaseUrl()}${item.downloadPath}` : item.downloadPath;
    const placed = await downloadToFile(accountConfigPath(target), url, { expectedSize: item.expectedSize });
    assertTransferOwner();
    await recordDownload(item, accountAbsolutePath(target), generationOfInfo(placed));
    return "success";
  } catch (error) {
    const status = error instanceof DownloadHttpError ? error.httpStatus : null;
    const code = error instanceof DownloadHttpError ? (error.errorCode ?? null) : null;
    syncLog.warn("Téléchargement média planifié échoué", { mediaKey: item.key, status, code, error: errorText(error) });
    const outcome = downloadFailureOutcome(status, code);
    await recordTransferOutcome(item, outcome, code ?? (status !== null ? `HTTP_${status}` : "DOWNLOAD_FAILED"));
    return outcome;
  }
}

/** Carries out one plan item with an action. */
export async function runPlannedTransfer(item: MediaPlanItem): Promise<TransferOutcome> {
  assertTransferOwner();
  if (item.action === "upload") return uploadPlannedItem(item);
  if (item.action === "download") return downloadPlannedItem(item);
  await recordTransferOutcome(item, "blocked", item.reason.toUpperCase());
  return "blocked";
}
