// The site meetings of a project (table meetings).

import { withSharedAccountFileLock } from "../account/accountFileLock";
import type { DbAdapter, Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { notifyMutation } from "../db/mutations";
import { withTransaction } from "../db/transaction";
import { boundRepository, type DbSource } from "./dbSource";
import { updateMerged, type MergedUpdateTable } from "./mergedUpdate";
import { INSERT_MEETING, meetingInsertValues, writeCarryOver, type CarryForwardOptions } from "./meetingCarryOver";
import { softDeleteMeeting } from "./meetingDeletion";
import { mapMeetingRow, type Meeting, type MeetingInput } from "./meetingRecords";
import type { Observation } from "./observationRecords";
import { writeQueued } from "./queuedWrite";
import { numberOr, orNull, textOrNull } from "./rowValues";

export type { CarryForwardOptions } from "./meetingCarryOver";
export * from "./meetingRecords";

const MEETINGS_TABLE: MergedUpdateTable<Meeting> = {
  table: "meetings",
  columns: ["project_id", "number", "title", "meeting_date", "next_meeting_date", "next_meeting_time", "status", "attendance_reviewed_at"],
  values: (m) => [m.projectId, m.number, orNull(m.title), m.meetingDate, orNull(m.nextMeetingDate), orNull(m.nextMeetingTime), m.status, orNull(m.attendanceReviewedAt)],
  entity: "meeting",
};

function makeMeetingsRepository(source: DbSource) {
  const list = async (sql: string, params: unknown[] = []) => (await (await source()).getAllAsync<Row>(sql, params)).map(mapMeetingRow);
  const readBack = async (id: string): Promise<Meeting> => {
    const meeting = await repo.findById(id);
    if (!meeting) throw new Error("Création meeting impossible");
    notifyMutation("meeting", id, "upsert");
    return meeting;
  };
  const repo = {
    /** Live meetings, latest meeting date first. */
    findAll: () => list("SELECT * FROM meetings WHERE deleted_at IS NULL ORDER BY meeting_date DESC;"),
    /** The number and title of every live meeting, unordered: what a list naming meetings needs. */
    async findAllTitles(): Promise<Array<Pick<Meeting, "id" | "number" | "title">>> {
      const rows = await (await source()).getAllAsync<Row>("SELECT id, number, title FROM meetings WHERE deleted_at IS NULL;");
      return rows.map((row) => ({ id: String(row.id), number: numberOr(row.number, 0), title: textOrNull(row.title) }));
    },
    /** How many live meetings there are, of every project, counted by the database. */
    async countAll(): Promise<number> {
      const row = await (await source()).getFirstAsync<Row>("SELECT COUNT(*) AS n FROM meetings WHERE deleted_at IS NULL;");
      return Number(row?.n ?? 0);
    },
    /** The project's live meetings, latest date first, then latest created. */
    findByProjectId: (projectId: string) => list("SELECT * FROM meetings WHERE project_id = ? AND deleted_at IS NULL ORDER BY meeting_date DESC, created_at DESC;", [projectId]),
    /** The first meeting of `findByProjectId`, or null. */
    async findLatestByProjectId(projectId: string): Promise<Meeting | null> {
      return (await list("SELECT * FROM meetings WHERE project_id = ? AND deleted_at IS NULL ORDER BY meeting_date DESC, created_at DESC LIMIT 1;", [projectId]))[0] ?? null;
    },
    /** The live meeting, or null. */
    async findById(id: string): Promise<Meeting | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM meetings WHERE id = ? AND deleted_at IS NULL;", [id]);
      return row ? mapMeetingRow(row) : null;
    },
    /** Inserts a meeting; fails with "Création meeting impossible" when it cannot be read back. Reported. */
    async create(input: MeetingInput): Promise<Meeting> {
      const id = await newId();
      await (await source()).runAsync(INSERT_MEETING, meetingInsertValues(id, input, nowIso()));
      return readBack(id);
    },
    /**
     * Creates the meeting with continuations of the given observations and
     * copies of their photos (and, with the option, of the source meeting's
     * general photos) in one transaction. Any failure rolls every row back
     * (files already copied stay) and reaches the caller.
     */
    async createWithCarryForward(input: MeetingInput, observations: Observation[], sourceMeetingId: string | null, options: CarryForwardOptions = {}): Promise<Meeting> {
      const id = await newId();
      const now = nowIso();
      // The copies lie unreferenced until the rows are written: the file lock keeps the orphan clean-up out meanwhile.
      const db = await source();
      await withSharedAccountFileLock(() => withTransaction(db, (tx) => writeCarryOver(tx, id, input, observations, sourceMeetingId, options, now)));
      return readBack(id);
    },
    /** Merges the patch over the live meeting and stamps it; null when there is none. Reported. */
    update: (id: string, patch: Partial<Meeting>): Promise<Meeting | null> => updateMerged(source, makeMeetingsRepository, MEETINGS_TABLE, id, patch),
    /** Stamps the attendance of the live meeting as reviewed now. Reported. */
    async markAttendanceReviewed(id: string): Promise<void> {
      const now = nowIso();
      const stamp = (tx: DbAdapter) => tx.runAsync("UPDATE meetings SET attendance_reviewed_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL;", [now, now, id]);
      await writeQueued(await source(), stamp, [{ entity: "meeting", entityId: id, operation: "upsert" }]);
    },
    /** Soft-deletes the meeting with its rows (see `softDeleteMeeting`). */
    async softDelete(id: string): Promise<void> {
      await softDeleteMeeting(await source(), id);
    },
    /**
     * The earlier meeting of the same project: by number when the meeting has
     * one, else (or when none is lower) the latest dated before it; null when
     * none.
     */
    async findPreviousMeetingId(meetingId: string): Promise<string | null> {
      const db = await source();
      const meeting = await db.getFirstAsync<Row>("SELECT project_id, number, meeting_date FROM meetings WHERE id = ? AND deleted_at IS NULL;", [meetingId]);
      if (!meeting) return null;
      const number = meeting.number === null || meeting.number === undefined || meeting.number === "" ? NaN : Number(meeting.number);
      if (Number.isFinite(number)) {
        const byNumber = await db.getFirstAsync<Row>("SELECT id FROM meetings WHERE project_id = ? AND deleted_at IS NULL AND number < ? ORDER BY number DESC LIMIT 1;", [meeting.project_id, number]);
        if (byNumber) return String(byNumber.id);
      }
      if (!meeting.meeting_date) return null;
      const byDate = await db.getFirstAsync<Row>(
        "SELECT id FROM meetings WHERE project_id = ? AND deleted_at IS NULL AND id <> ? AND meeting_date < ? ORDER BY meeting_date DESC, created_at DESC LIMIT 1;",
        [meeting.project_id, meetingId, meeting.meeting_date],
      );
      return byDate ? String(byDate.id) : null;
    },
  };
  return repo;
}

export const meetingsRepository = boundRepository(makeMeetingsRepository);
