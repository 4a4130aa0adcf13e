// The transfer state of every account file (table media_sync_state), one row
// per media key ("<kind>:<local id>"): what was last uploaded or downloaded,
// the cloud's revision and state of the file, and the retry back-off. Plain
// statements with bound values; no transaction and no mutation hook.

import type { Row, SqlStatement } from "../db/dbAdapter";
import { boundRepository, type DbSource } from "../repositories/dbSource";

/** The kinds of account files, in this order. */
export const MEDIA_KINDS = [
  "photo",
  "cover",
  "report-pdf",
  "report-docx",
  "settings-logo",
  "opr-photo",
  "opr-document-pdf",
  "opr-document-docx",
  "opr-signature",
  "opr-convocation-proof",
] as const;

export type MediaKind = (typeof MEDIA_KINDS)[number];

export type MediaSyncStatus = "pending" | "success" | "deferred" | "blocked";
export type MediaBinaryState = "ready" | "metadata_only" | "blocked";
export type ManifestSource = "v2" | "v1";

export interface MediaSyncState {
  mediaKey: string;
  kind: MediaKind;
  localId: string;
  projectLocalId: string | null;
  localGeneration: number;
  baseRevision: number;
  remoteRevision: number;
  status: MediaSyncStatus;
  retryCount: number;
  nextRetryAt: string | null;
  lastErrorCode: string | null;
  expectedSize: number | null;
  binaryState: MediaBinaryState | null;
  downloadPath: string | null;
  manifestSource: ManifestSource | null;
  updatedAt: string;
}

export interface MediaSyncDiagnostics {
  pending: number;
  blocked: number;
  deferred: number;
  retries: number;
}

export function isMediaKind(value: unknown): value is MediaKind {
  return typeof value === "string" && (MEDIA_KINDS as readonly string[]).includes(value);
}

/** The key of one file everywhere: "<kind>:<trimmed local id>". */
export function buildMediaKey(kind: MediaKind, localId: string): string {
  return `${kind}:${localId.trim()}`;
}

const COLUMNS: ReadonlyArray<[keyof MediaSyncState, string]> = [
  ["mediaKey", "media_key"],
  ["kind", "kind"],
  ["localId", "local_id"],
  ["projectLocalId", "project_local_id"],
  ["localGeneration", "local_generation"],
  ["baseRevision", "base_revision"],
  ["remoteRevision", "remote_revision"],
  ["status", "status"],
  ["retryCount", "retry_count"],
  ["nextRetryAt", "next_retry_at"],
  ["lastErrorCode", "last_error_code"],
  ["expectedSize", "expected_size"],
  ["binaryState", "binary_state"],
  ["downloadPath", "download_path"],
  ["manifestSource", "manifest_source"],
  ["updatedAt", "updated_at"],
];

const textOrNull = (value: unknown): string | null => (value === null || value === undefined ? null : String(value));
const integer = (value: unknown): number => (Number.isFinite(Number(value)) ? Math.trunc(Number(value)) : 0);

function toState(row: Row): MediaSyncState {
  return {
    mediaKey: String(row.media_key),
    kind: String(row.kind) as MediaKind,
    localId: String(row.local_id),
    projectLocalId: textOrNull(row.project_local_id),
    localGeneration: integer(row.local_generation),
    baseRevision: integer(row.base_revision),
    remoteRevision: integer(row.remote_revision),
    status: String(row.status) as MediaSyncStatus,
    retryCount: integer(row.retry_count),
    nextRetryAt: textOrNull(row.next_retry_at),
    lastErrorCode: textOrNull(row.last_error_code),
    expectedSize: row.expected_size === null || row.expected_size === undefined ? null : integer(row.expected_size),
    binaryState: textOrNull(row.binary_state) as MediaBinaryState | null,
    downloadPath: textOrNull(row.download_path),
    manifestSource: textOrNull(row.manifest_source) as ManifestSource | null,
    updatedAt: String(row.updated_at),
  };
}

const UPSERT_SQL = `INSERT INTO media_sync_state (${COLUMNS.map(([, c]) => c).join(", ")}) VALUES (${COLUMNS.map(() => "?").join(", ")})
  ON CONFLICT(media_key) DO UPDATE SET ${COLUMNS.slice(1)
    .map(([, c]) => `${c} = excluded.${c}`)
    .join(", ")};`;

/** The statement of `upsert`, for a call that writes it with others. */
export function upsertStateStatement(state: MediaSyncState): SqlStatement {
  return { sql: UPSERT_SQL, params: COLUMNS.map(([field]) => state[field] ?? null) };
}

const BLOCKED = "(status = 'blocked' OR binary_state = 'blocked')";

/** What the outcome of one transfer attempt writes (see `transferOutcomeStatement`). */
export interface TransferOutcomeRecord {
  mediaKey: string;
  kind: MediaKind;
  localId: string;
  /** Null keeps the stored project. */
  projectLocalId: string | null;
  localGeneration: number;
  status: Exclude<MediaSyncStatus, "pending">;
  /** Written on success; otherwise only when no state is stored yet. */
  baseRevision: number;
  /** The stored remote revision is raised to it, never lowered. */
  remoteRevision: number;
  lastErrorCode: string | null;
  /** Null keeps the stored one, as for the download path. */
  expectedSize: number | null;
  downloadPath: string | null;
  updatedAt: string;
}

/** The back-off of deferred files: at most `maxRetryCount` failures counted, the wait after the n-th. */
export interface RetryRule {
  maxRetryCount: number;
  delayMs(retryCount: number): number;
}

const isoAfter = (iso: string, ms: number) => new Date(Date.parse(iso) + ms).toISOString();

/**
 * The one statement that records an outcome over the stored state, read and
 * merged by the database itself (no read before it, so it can go in one call
 * with other writes): kind, local id, local generation, status, error code
 * and instant replace the stored ones; the project, expected size and
 * download path when given; the base revision on success; the remote
 * revision only upwards; a deferral counts one more failure (up to the
 * rule's maximum) and sets the retry instant the rule gives from the
 * recorded instant, any other outcome clears both. Binary state and
 * manifest source stay as stored (none for a new state).
 */
export function transferOutcomeStatement(record: TransferOutcomeRecord, rule: RetryRule): SqlStatement {
  const deferred = record.status === "deferred";
  const retryCount = Math.min(rule.maxRetryCount, 1);
  // The wait after each possible count, in seconds, as SQLite's date modifier takes it.
  const waits = Array.from({ length: rule.maxRetryCount }, (_, i) => `WHEN ${i + 1} THEN '+${rule.delayMs(i + 1) / 1000} seconds'`).join(" ");
  const counted = `MIN(${rule.maxRetryCount}, retry_count + 1)`;
  const sql = `INSERT INTO media_sync_state (media_key, kind, local_id, project_local_id, local_generation, base_revision, remote_revision, status,
      retry_count, next_retry_at, last_error_code, expected_size, binary_state, download_path, manifest_source, updated_at)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, NULL, ?)
    ON CONFLICT(media_key) DO UPDATE SET kind = excluded.kind, local_id = excluded.local_id,
      project_local_id = COALESCE(excluded.project_local_id, project_local_id),
      local_generation = excluded.local_generation,
      base_revision = CASE WHEN excluded.status = 'success' THEN excluded.base_revision ELSE base_revision END,
      remote_revision = MAX(remote_revision, excluded.remote_revision),
      status = excluded.status,
      retry_count = CASE WHEN excluded.status = 'deferred' THEN ${counted} ELSE 0 END,
      next_retry_at = CASE WHEN excluded.status = 'deferred' THEN strftime('%Y-%m-%dT%H:%M:%fZ', excluded.updated_at, CASE ${counted} ${waits} END) END,
      last_error_code = excluded.last_error_code,
      expected_size = COALESCE(excluded.expected_size, expected_size),
      download_path = COALESCE(excluded.download_path, download_path),
      updated_at = excluded.updated_at;`;
  const params = [
    record.mediaKey,
    record.kind,
    record.localId,
    record.projectLocalId,
    record.localGeneration,
    record.baseRevision,
    record.remoteRevision,
    record.status,
    deferred ? retryCount : 0,
    deferred ? isoAfter(record.updatedAt, rule.delayMs(retryCount)) : null,
    record.lastErrorCode,
    record.expectedSize,
    record.downloadPath,
    record.updatedAt,
  ];
  return { sql, params };
}

function makeMediaSyncStateRepository(source: DbSource) {
  return {
    async get(mediaKey: string): Promise<MediaSyncState | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM media_sync_state WHERE media_key = ?;", [mediaKey]);
      return row ? toState(row) : null;
    },
    /** Inserts the state, or overwrites every other column of an existing key. */
    async upsert(state: MediaSyncState): Promise<void> {
      const { sql, params } = upsertStateStatement(state);
      await (await source()).runAsync(sql, params);
    },
    /** Every state, by media key. */
    async list(): Promise<MediaSyncState[]> {
      return (await (await source()).getAllAsync<Row>("SELECT * FROM media_sync_state ORDER BY media_key;")).map(toState);
    },
    /** The earliest retry instant of the deferred states, or null. */
    async getNextRetryAt(): Promise<string | null> {
      const row = await (await source()).getFirstAsync<Row>(
        "SELECT MIN(next_retry_at) AS next FROM media_sync_state WHERE status = 'deferred' AND next_retry_at IS NOT NULL AND next_retry_at <> '';",
      );
      return textOrNull(row?.next);
    },
    async diagnostics(): Promise<MediaSyncDiagnostics> {
      const row = await (await source()).getFirstAsync<Row>(
        `SELECT COALESCE(SUM(status = 'pending'), 0) AS pending, COALESCE(SUM(status = 'blocked'), 0) AS blocked,
                COALESCE(SUM(status = 'deferred'), 0) AS deferred, COALESCE(SUM(retry_count), 0) AS retries FROM media_sync_state;`,
      );
      return { pending: integer(row?.pending), blocked: integer(row?.blocked), deferred: integer(row?.deferred), retries: integer(row?.retries) };
    },
    async delete(mediaKey: string): Promise<void> {
      await (await source()).runAsync("DELETE FROM media_sync_state WHERE media_key = ?;", [mediaKey]);
    },
    async deleteMany(mediaKeys: readonly string[]): Promise<void> {
      const db = await source();
      for (const key of mediaKeys) await db.runAsync("DELETE FROM media_sync_state WHERE media_key = ?;", [key]);
    },
    /** Removes every state blocked by its status or by the cloud; how many. */
    async deleteAllBlocked(): Promise<number> {
      const db = await source();
      const row = await db.getFirstAsync<Row>(`SELECT COUNT(*) AS n FROM media_sync_state WHERE ${BLOCKED};`);
      await db.runAsync(`DELETE FROM media_sync_state WHERE ${BLOCKED};`);
      return integer(row?.n);
    },
  };
}

export const mediaSyncStateRepository = boundRepository(makeMediaSyncStateRepository);

/**
 * True when a file that is absent here may go for good with its record in a
 * clean-up: only when its stored state says it can never move (blocked by
 * its status or by the cloud). A file without a stored state, or still
 * pending, deferred or synchronised, may yet arrive, so its record stays.
 */
export function isLostForGood(state: Pick<MediaSyncState, "status" | "binaryState"> | null | undefined): boolean {
  return !!state && (state.status === "blocked" || state.binaryState === "blocked");
}
