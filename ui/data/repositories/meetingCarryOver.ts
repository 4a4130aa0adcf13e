// A new meeting that takes over observations of the previous one, with
// copies of their photo files, written in one transaction.

import { copyPhotoFile } from "../accountFiles";
import type { DbAdapter, Row } from "../dbAdapter";
import { newId } from "../ids";
import { notifyMutation } from "../mutations";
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

/** Copies each source photo row's file into `folder` and inserts its new row; photos whose file is missing or outside the account are left out. */
async function carryPhotos(tx: DbAdapter, photos: readonly Row[], folder: string, observationId: string | null, target: Target): Promise<void> {
  for (const photo of photos) {
    const copy = await copyPhotoFile(String(photo.local_uri ?? ""), folder);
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
 * handle. Each observation and photo is reported as soon as it is inserted.
 * Fails with the database's or file system's error.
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
  await tx.runAsync(INSERT_MEETING, meetingInsertValues(meetingId, input, now));
  for (const source of observations) {
    const id = await newId();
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
    const photos = await tx.getAllAsync<Row>("SELECT * FROM photos WHERE observation_id = ? AND deleted_at IS NULL ORDER BY created_at ASC;", [source.id]);
    await carryPhotos(tx, photos, `photos/observations/${id}/`, id, target);
  }
  if (options.carryForwardMeetingPhotos === true && sourceMeetingId) {
    const general = await tx.getAllAsync<Row>("SELECT * FROM photos WHERE meeting_id = ? AND observation_id IS NULL AND deleted_at IS NULL ORDER BY created_at ASC;", [sourceMeetingId]);
    await carryPhotos(tx, general, `photos/meetings/${meetingId}/cr/`, null, target);
  }
}
