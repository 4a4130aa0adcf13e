// A new meeting that takes over observations of the previous one, with
// copies of their photo files, written in one transaction.

import { copyPhotoFile } from "../account/accountFiles";
import type { DbAdapter, Row } from "../db/dbAdapter";
import { newId } from "../db/ids";
import { notifyMutation } from "../db/mutations";
import type { MeetingInput } from "./meetingRecords";
import type { Observation } from "./observationRecords";
import { orNull } from "./rowValues";

export interface CarryForwardOptions {
  carryForwardMeetingPhotos?: boolean;
}

export const INSERT_MEETING =
  "INSERT INTO meetings (id, project_id, number, title, meeting_date, next_meeting_date, next_meeting_time, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

export function meetingInsertValues(id: string, input: MeetingInput, now: string): unknown[] {
  return [id, input.projectId, input.number, orNull(input.title), input.meetingDate, orNull(input.nextMeetingDate), orNull(input.nextMeetingTime), input.status, now, now];
}

const INSERT_OBSERVATION =
  "INSERT INTO observations (id, project_id, meeting_id, lot_id, company_id, subcategory_id, raw_text, formatted_text, status, priority, due_date, carried_from_observation_id, marked_done_at_meeting_id, pdf_strikethrough, is_included_in_report, display_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

const INSERT_PHOTO =
  "INSERT INTO photos (id, project_id, meeting_id, observation_id, local_uri, file_name, caption, is_included_in_report, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

interface Target {
  projectId: string;
  meetingId: string;
  now: string;
}

/** A photo row of the source and the copy of its file (null when left out). */
interface CopiedPhoto {
  row: Row;
  copy: { localUri: string; fileName: string } | null;
}

// Photo files are copied this many at a time: each copy is flushed to disk,
// and overlapping them keeps a large carry-over from waiting on each flush.
const PARALLEL_COPIES = 8;

/**
 * Copies the file of every photo, PARALLEL_COPIES at a time, keeping the
 * order of `photos`. Waits for every copy to settle before it fails with the
 * first error, so no copy is still running once the caller rolls back.
 */
async function copyPhotoFiles(photos: ReadonlyArray<{ row: Row; folder: string }>): Promise<CopiedPhoto[]> {
  const results: CopiedPhoto[] = new Array(photos.length);
  let next = 0;
  let failure: { error: unknown } | null = null;
  const worker = async () => {
    while (failure === null && next < photos.length) {
      const index = next++;
      const { row, folder } = photos[index];
      try {
        results[index] = { row, copy: await copyPhotoFile(String(row.local_uri ?? ""), folder) };
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL_COPIES, photos.length) }, worker));
  if (failure !== null) throw (failure as { error: unknown }).error;
  return results;
}

/** Inserts the row of each copied photo; photos whose file is missing or outside the account are left out. */
async function insertPhotos(tx: DbAdapter, photos: readonly CopiedPhoto[], observationId: string | null, target: Target): Promise<void> {
  for (const { row: photo, copy } of photos) {
    if (!copy) continue;
    const id = await newId();
    await tx.runAsync(INSERT_PHOTO, [
      id,
      target.projectId,
      target.meetingId,
      observationId,
      copy.localUri,
      copy.fileName,
      orNull(photo.caption as string | null),
      Number(photo.is_included_in_report) !== 0 ? 1 : 0,
      target.now,
      target.now,
    ]);
    notifyMutation("photo", id, "upsert");
  }
}

/**
 * Inserts the meeting `meetingId`, then a continuation of every given
 * observation with copies of its live photos, then (with the option) copies
 * of the source meeting's general photos; run it inside a transaction on its
 * handle. The photo files are copied first (the source rows are read, the
 * files copied together), then the rows are inserted in order; each
 * observation and photo is reported as soon as it is inserted. Fails with the
 * database's or file system's error.
 */
export async function writeCarryOver(
  tx: DbAdapter,
  meetingId: string,
  input: MeetingInput,
  observations: readonly Observation[],
  sourceMeetingId: string | null,
  options: CarryForwardOptions,
  now: string,
): Promise<void> {
  const target: Target = { projectId: input.projectId, meetingId, now };
  const continued: { source: Observation; id: string; photos: Row[] }[] = [];
  for (const source of observations) {
    const photos = await tx.getAllAsync<Row>("SELECT * FROM photos WHERE observation_id = ? AND deleted_at IS NULL ORDER BY created_at ASC;", [source.id]);
    continued.push({ source, id: await newId(), photos });
  }
  const general =
    options.carryForwardMeetingPhotos === true && sourceMeetingId
      ? await tx.getAllAsync<Row>("SELECT * FROM photos WHERE meeting_id = ? AND observation_id IS NULL AND deleted_at IS NULL ORDER BY created_at ASC;", [sourceMeetingId])
      : [];
  const copied = await copyPhotoFiles([
    ...continued.flatMap(({ id, photos }) => photos.map((row) => ({ row, folder: `photos/observations/${id}/` }))),
    ...general.map((row) => ({ row, folder: `photos/meetings/${meetingId}/cr/` })),
  ]);

  await tx.runAsync(INSERT_MEETING, meetingInsertValues(meetingId, input, now));
  let at = 0;
  for (const { source, id, photos } of continued) {
    const done = source.status === "done";
    await tx.runAsync(INSERT_OBSERVATION, [
      id,
      input.projectId,
      meetingId,
      orNull(source.lotId),
      orNull(source.companyId),
      orNull(source.subcategoryId),
      source.rawText,
      orNull(source.formattedText),
      source.status,
      source.priority,
      orNull(source.dueDate),
      source.id,
      done ? (source.markedDoneAtMeetingId ?? sourceMeetingId ?? source.meetingId ?? null) : null,
      done ? 1 : 0,
      source.isIncludedInReport ? 1 : 0,
      source.displayOrder,
      now,
      now,
    ]);
    notifyMutation("observation", id, "upsert");
    await insertPhotos(tx, copied.slice(at, at + photos.length), id, target);
    at += photos.length;
  }
  await insertPhotos(tx, copied.slice(at), null, target);
}
