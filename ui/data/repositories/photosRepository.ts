// Photos (table photos): pictures of an observation, general photos of a
// meeting or of a project.

import type { DbAdapter, Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { notifyMutation } from "../db/mutations";
import { withTransaction } from "../db/transaction";
import { deferredPhotoLinks } from "../sync/deferredPhotoLinks";
import { softDeleteQueued, writeQueued } from "./queuedWrite";
import { boundRepository, type DbSource } from "./dbSource";
import { updateMerged, type MergedUpdateTable } from "./mergedUpdate";
import { orNull, placeholders, readFlag, textOrNull } from "./rowValues";

export type PhotoDisplaySize = "small" | "medium" | "large";

/** small, medium and large kept; anything else null (the settings' size). */
export function parsePhotoDisplaySize(value: unknown): PhotoDisplaySize | null {
  return value === "small" || value === "medium" || value === "large" ? value : null;
}

export interface Photo {
  id: string;
  projectId: string;
  meetingId: string | null;
  observationId: string | null;
  localUri: string;
  annotatedLocalUri: string | null;
  annotationsJson: string | null;
  fileName: string;
  caption: string | null;
  isIncludedInReport: boolean;
  reportDisplaySize: PhotoDisplaySize | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

/** What a list of files needs of a photo: who it belongs to, its file, its labels. */
export type PhotoFile = Pick<Photo, "id" | "projectId" | "meetingId" | "observationId" | "localUri" | "fileName" | "caption" | "updatedAt">;

export type PhotoInput = Pick<Photo, "projectId" | "localUri" | "fileName" | "isIncludedInReport"> &
  Partial<Pick<Photo, "meetingId" | "observationId" | "annotatedLocalUri" | "annotationsJson" | "caption" | "reportDisplaySize">>;

/** The `PhotoFile` fields of a row. */
function mapPhotoFileRow(row: Row): PhotoFile {
  return {
    id: String(row.id),
    projectId: String(row.project_id),
    meetingId: textOrNull(row.meeting_id),
    observationId: textOrNull(row.observation_id),
    localUri: String(row.local_uri ?? ""),
    fileName: String(row.file_name ?? ""),
    caption: textOrNull(row.caption),
    updatedAt: String(row.updated_at),
  };
}

export function mapPhotoRow(row: Row): Photo {
  return {
    ...mapPhotoFileRow(row),
    annotatedLocalUri: textOrNull(row.annotated_local_uri),
    annotationsJson: textOrNull(row.annotations_json),
    isIncludedInReport: readFlag(row.is_included_in_report),
    reportDisplaySize: parsePhotoDisplaySize(row.report_display_size),
    createdAt: String(row.created_at),
    deletedAt: textOrNull(row.deleted_at),
  };
}

const COLUMNS = ["project_id", "meeting_id", "observation_id", "local_uri", "annotated_local_uri", "annotations_json", "file_name", "caption", "is_included_in_report", "report_display_size"];

function values(p: PhotoInput): unknown[] {
  return [
    p.projectId,
    orNull(p.meetingId),
    orNull(p.observationId),
    p.localUri,
    orNull(p.annotatedLocalUri),
    orNull(p.annotationsJson),
    p.fileName,
    orNull(p.caption),
    p.isIncludedInReport === true ? 1 : 0,
    orNull(p.reportDisplaySize),
  ];
}

/** The row of a new live photo stamped `at`. */
async function newPhotoRow(input: PhotoInput, at: string): Promise<Row> {
  const row: Row = { id: await newId() };
  values(input).forEach((value, i) => (row[COLUMNS[i]] = value));
  row.created_at = row.updated_at = at;
  return row;
}

/** The insert of a row with the columns of `row`. */
const insertSql = (row: Row) => `INSERT INTO photos (${Object.keys(row).join(", ")}) VALUES (${placeholders(Object.keys(row).length)});`;

/** Inserts a live photo stamped `at`; gives the row as written. */
async function insertPhoto(db: DbAdapter, input: PhotoInput, at: string): Promise<Photo> {
  const row = await newPhotoRow(input, at);
  await db.runAsync(insertSql(row), Object.values(row));
  return mapPhotoRow(row);
}

const PHOTOS_TABLE: MergedUpdateTable<Photo> = { table: "photos", columns: COLUMNS, values, entity: "photo" };

// The photos of an observation or a meeting lie in its project: looking
// there (idx_photos_project_id) reads that project's photos, not the account's.
const IN_PROJECT_OF = (table: "observations" | "meetings") => `project_id IN (SELECT project_id FROM ${table} WHERE id = ?)`;

function makePhotosRepository(source: DbSource) {
  const list = async (sql: string, params: unknown[] = []) => (await (await source()).getAllAsync<Row>(sql, params)).map(mapPhotoRow);
  const repo = {
    /** Live photos, newest updated first. */
    findAll: () => list("SELECT * FROM photos WHERE deleted_at IS NULL ORDER BY updated_at DESC;"),
    /**
     * `findAll` with only the fields of `PhotoFile`: a fraction of the bytes on
     * a large account. With `limit`, only the first ones of the same order.
     */
    async findAllFiles(limit?: number): Promise<PhotoFile[]> {
      const rows = await (await source()).getAllAsync<Row>(
        `SELECT id, project_id, meeting_id, observation_id, local_uri, file_name, caption, updated_at FROM photos WHERE deleted_at IS NULL ORDER BY updated_at DESC, id${limit === undefined ? "" : " LIMIT ?"};`,
        limit === undefined ? [] : [limit],
      );
      return rows.map(mapPhotoFileRow);
    },
    /** The number of live photos. */
    async countLive(): Promise<number> {
      const row = await (await source()).getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM photos WHERE deleted_at IS NULL;");
      return Number(row?.n ?? 0);
    },
    /** The observation's live photos, oldest first, after the deferred photo links are resolved. */
    async findByObservationId(observationId: string): Promise<Photo[]> {
      await deferredPhotoLinks.using(await source()).resolveDeferredPhotoLinks();
      return list(
        `SELECT * FROM photos WHERE ${IN_PROJECT_OF("observations")} AND observation_id = ? AND deleted_at IS NULL ORDER BY created_at ASC;`,
        [observationId, observationId],
      );
    },
    /** The meeting's live general photos, oldest first. */
    findByMeetingGeneral: (meetingId: string) =>
      list(`SELECT * FROM photos WHERE ${IN_PROJECT_OF("meetings")} AND meeting_id = ? AND observation_id IS NULL AND deleted_at IS NULL ORDER BY created_at ASC;`, [meetingId, meetingId]),
    /** Per project, the path of its latest live photo with a non-blank path. */
    async findLatestPreviewByProjectIds(projectIds: string[]): Promise<Map<string, string>> {
      const result = new Map<string, string>();
      if (projectIds.length === 0) return result;
      const rows = await (await source()).getAllAsync<Row>(
        `SELECT project_id, local_uri FROM photos WHERE deleted_at IS NULL AND project_id IN (${placeholders(projectIds.length)}) AND TRIM(COALESCE(local_uri, '')) <> '' ORDER BY updated_at DESC, created_at DESC;`,
        projectIds,
      );
      for (const row of rows) if (!result.has(String(row.project_id))) result.set(String(row.project_id), String(row.local_uri));
      return result;
    },
    /** The live photo, or null. */
    async findById(id: string): Promise<Photo | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM photos WHERE id = ? AND deleted_at IS NULL;", [id]);
      return row ? mapPhotoRow(row) : null;
    },
    /** Inserts a photo; fails with "Création photo impossible" when it cannot be read back. Reported. */
    async create(input: PhotoInput): Promise<Photo> {
      const { id } = await insertPhoto(await source(), input, nowIso());
      const photo = await repo.findById(id);
      if (!photo) throw new Error("Création photo impossible");
      notifyMutation("photo", id, "upsert");
      return photo;
    },
    /**
     * Inserts the photos in the order given, in one transaction. Each row is
     * stamped one millisecond after the one before, so that the oldest-first
     * lists keep that order. An insert that fails stops there: the rows
     * before it are committed and the failure is given beside them. Gives
     * the rows as written (not read back); reported once committed.
     */
    async createAll(inputs: readonly PhotoInput[]): Promise<{ photos: Photo[]; failure: { error: unknown } | null }> {
      const start = Date.now();
      const photos: Photo[] = [];
      let failure: { error: unknown } | null = null;
      const rows = await Promise.all(inputs.map((input, i) => newPhotoRow(input, new Date(start + i).toISOString())));
      await withTransaction(await source(), async (tx) => {
        if (rows.length === 0) return;
        // All rows in one exchange; when one fails (and the exchange undid
        // them all), again one by one to keep those before it.
        try {
          await tx.runRowsAsync(insertSql(rows[0]), rows.map((row) => Object.values(row)));
          photos.push(...rows.map(mapPhotoRow));
          return;
        } catch {
          // found again below
        }
        for (const row of rows) {
          try {
            await tx.runAsync(insertSql(row), Object.values(row));
          } catch (error) {
            failure = { error };
            return;
          }
          photos.push(mapPhotoRow(row));
        }
      });
      for (const photo of photos) notifyMutation("photo", photo.id, "upsert");
      return { photos, failure };
    },
    /** Merges the patch over the live photo and stamps it; null when there is none. Reported. */
    update: (id: string, patch: Partial<Photo>): Promise<Photo | null> => updateMerged(source, makePhotosRepository, PHOTOS_TABLE, id, patch),
    /** Soft-deletes the photo (its file stays). Reported. */
    softDelete: (id: string): Promise<void> => softDeleteQueued(source, "photos", "photo", id),
    /** Exchanges the places of two photos in created_at order; both reported. */
    async swapCreatedAt(idA: string, createdAtA: string, idB: string, createdAtB: string): Promise<void> {
      const now = nowIso();
      const swap = async (tx: DbAdapter) => {
        await tx.runAsync("UPDATE photos SET created_at = ?, updated_at = ? WHERE id = ?;", [createdAtB, now, idA]);
        await tx.runAsync("UPDATE photos SET created_at = ?, updated_at = ? WHERE id = ?;", [createdAtA, now, idB]);
      };
      await writeQueued(await source(), swap, [idA, idB].map((entityId) => ({ entity: "photo", entityId, operation: "upsert" as const })));
    },
    /**
     * Among the given ids, the live photos still waiting for their file from
     * the cloud: a blank path with a server id (a pulled row whose file has
     * not come yet), or a media state saying that the cloud holds the file.
     */
    async findAwaitingCloudFileIds(ids: readonly string[]): Promise<Set<string>> {
      if (ids.length === 0) return new Set();
      const rows = await (await source()).getAllAsync<Row>(
        `SELECT p.id FROM photos p LEFT JOIN media_sync_state m ON m.media_key = 'photo:' || p.id
         WHERE p.deleted_at IS NULL AND p.id IN (${placeholders(ids.length)})
           AND ((TRIM(COALESCE(p.local_uri, '')) = '' AND TRIM(COALESCE(p.server_id, '')) <> '')
                OR m.binary_state = 'ready' OR TRIM(COALESCE(m.download_path, '')) <> '');`,
        [...ids],
      );
      return new Set(rows.map((row) => String(row.id)));
    },
  };
  return repo;
}

export const photosRepository = boundRepository(makePhotosRepository);

export const PHOTO_DISPLAY_SIZE_OPTIONS: ReadonlyArray<{ value: PhotoDisplaySize; label: string }> = [
  { value: "small", label: "Petite" },
  { value: "medium", label: "Moyenne" },
  { value: "large", label: "Grande" },
];

/** The per-photo choice: null means the settings' default size. */
export const PHOTO_DISPLAY_SIZE_OPTIONS_WITH_AUTO: ReadonlyArray<{ value: PhotoDisplaySize | null; label: string }> = [
  { value: null, label: "Auto" },
  ...PHOTO_DISPLAY_SIZE_OPTIONS,
];
