// Who was convened to and present at a meeting (table meeting_attendees),
// mostly one row per company.

import { dedupeAttendees } from "../rules/attendeeDedupe";
import type { DbAdapter, Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { notifyMutation, type SyncOperation } from "../db/mutations";
import { withTransaction } from "../db/transaction";
import type { Company } from "./companiesRepository";
import { softDeleteQueued, writeQueued } from "./queuedWrite";
import { boundRepository, updateInOneStep, type DbSource } from "./dbSource";
import { mapAttendeeRow, normalizeNextConvocation, type ConvocationStatus, type MeetingAttendee, type PresenceStatus } from "./meetingRecords";
import { meetingsRepository } from "./meetingsRepository";
import { orNull } from "./rowValues";

export interface AttendeeInput {
  meetingId: string;
  companyId?: string | null;
  name: string;
  role?: string | null;
  email?: string | null;
  phone?: string | null;
  presenceStatus: PresenceStatus;
  currentMeetingConvocation: ConvocationStatus;
  nextMeetingConvocation?: ConvocationStatus | null;
}

export type AttendancePatch = Partial<Pick<MeetingAttendee, "presenceStatus" | "currentMeetingConvocation" | "nextMeetingConvocation">>;

const INSERT =
  "INSERT INTO meeting_attendees (id, meeting_id, company_id, name, role, email, phone, attendance_status, current_meeting_convocation, next_meeting_convocation, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

function insertValues(id: string, a: AttendeeInput, now: string): unknown[] {
  return [id, a.meetingId, orNull(a.companyId), a.name, orNull(a.role), orNull(a.email), orNull(a.phone), a.presenceStatus, a.currentMeetingConvocation, orNull(a.nextMeetingConvocation), now, now];
}

/**
 * The writes of `ensureCompanyAttendanceRows` on a transaction's handle;
 * gives the changes to report once they are committed.
 */
async function writeCompanyAttendanceRows(tx: DbAdapter, meetingId: string, companies: Company[]): Promise<Array<[string, SyncOperation]>> {
  const reported: Array<[string, SyncOperation]> = [];
  const now = nowIso();
  const live = makeMeetingAttendeesRepository(async () => tx);
  const previousId = await meetingsRepository.using(tx).findPreviousMeetingId(meetingId);
  const announced = new Map<string, ConvocationStatus | null>();
  if (previousId) {
    for (const row of await live.findByMeetingId(previousId)) if (row.companyId) announced.set(row.companyId, normalizeNextConvocation(row.nextMeetingConvocation));
  }
  for (const company of companies) {
    const existing = await tx.getFirstAsync<Row>("SELECT id FROM meeting_attendees WHERE meeting_id = ? AND company_id = ? AND deleted_at IS NULL LIMIT 1;", [meetingId, company.id]);
    if (existing) {
      await tx.runAsync("UPDATE meeting_attendees SET name = ?, email = ?, phone = ?, updated_at = ? WHERE id = ?;", [company.name, orNull(company.email), orNull(company.phone), now, existing.id]);
      continue;
    }
    const summoned = !previousId || announced.get(company.id) === "summoned";
    const id = await newId();
    const row: AttendeeInput = {
      meetingId,
      companyId: company.id,
      name: company.name,
      role: null,
      email: company.email,
      phone: company.phone,
      presenceStatus: summoned ? "present" : "unspecified",
      currentMeetingConvocation: summoned ? "summoned" : "not_summoned",
      nextMeetingConvocation: summoned ? null : "not_summoned",
    };
    await tx.runAsync(INSERT, insertValues(id, row, now));
    reported.push([id, "upsert"]);
  }
  const rows = await live.findByMeetingId(meetingId);
  const kept = new Set(dedupeAttendees(rows, companies).map((row) => row.id));
  for (const row of rows) {
    if (kept.has(row.id)) continue;
    await tx.runAsync("UPDATE meeting_attendees SET deleted_at = ?, updated_at = ? WHERE id = ?;", [now, now, row.id]);
    reported.push([row.id, "delete"]);
  }
  return reported;
}

function makeMeetingAttendeesRepository(source: DbSource) {
  const list = async (sql: string, params: unknown[] = []) => (await (await source()).getAllAsync<Row>(sql, params)).map(mapAttendeeRow);
  const repo = {
    /** Live rows, newest updated first. */
    findAll: () => list("SELECT * FROM meeting_attendees WHERE deleted_at IS NULL ORDER BY updated_at DESC;"),
    /** The meeting's live rows by name, ignoring case. */
    findByMeetingId: (meetingId: string) => list("SELECT * FROM meeting_attendees WHERE meeting_id = ? AND deleted_at IS NULL ORDER BY name COLLATE NOCASE ASC;", [meetingId]),
    /** The live row, or null. */
    async findById(id: string): Promise<MeetingAttendee | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM meeting_attendees WHERE id = ? AND deleted_at IS NULL;", [id]);
      return row ? mapAttendeeRow(row) : null;
    },
    /**
     * Gives each company one live row on the meeting: existing rows get the
     * company's name, e-mail and phone (not reported); missing ones are
     * inserted with the convocation that the previous meeting announced
     * (reported). Then the duplicates that `dedupeAttendees` does not keep are
     * soft-deleted (reported).
     */
    async ensureCompanyAttendanceRows(meetingId: string, companies: Company[]): Promise<void> {
      const reported = await withTransaction(await source(), (tx) => writeCompanyAttendanceRows(tx, meetingId, companies));
      for (const [id, operation] of reported) notifyMutation("meeting_attendee", id, operation);
    },
    /** Inserts a row; fails with "Création participant impossible" when it cannot be read back. Reported. */
    async create(input: AttendeeInput): Promise<MeetingAttendee> {
      const id = await newId();
      await (await source()).runAsync(INSERT, insertValues(id, input, nowIso()));
      const row = await repo.findById(id);
      if (!row) throw new Error("Création participant impossible");
      notifyMutation("meeting_attendee", id, "upsert");
      return row;
    },
    /**
     * Merges the patch over the live row (presence and current convocation
     * kept when not given; the next convocation replaced whenever named,
     * null included), reports it and marks the meeting's attendance
     * reviewed. Null when there is no live row.
     */
    update(id: string, patch: Partial<MeetingAttendee>): Promise<MeetingAttendee | null> {
      return updateInOneStep(source, makeMeetingAttendeesRepository, async (own, db) => {
        const current = await own.findById(id);
        if (!current) return null;
        const next: MeetingAttendee = {
          ...current,
          ...patch,
          presenceStatus: patch.presenceStatus ?? current.presenceStatus,
          currentMeetingConvocation: patch.currentMeetingConvocation ?? current.currentMeetingConvocation,
          nextMeetingConvocation: "nextMeetingConvocation" in patch ? (patch.nextMeetingConvocation ?? null) : current.nextMeetingConvocation,
          updatedAt: nowIso(),
        };
        const values = [next.meetingId, orNull(next.companyId), next.name, orNull(next.role), orNull(next.email), orNull(next.phone), next.presenceStatus, next.currentMeetingConvocation, next.nextMeetingConvocation, next.updatedAt, id];
        const write = (tx: DbAdapter) =>
          tx.runAsync(
            "UPDATE meeting_attendees SET meeting_id = ?, company_id = ?, name = ?, role = ?, email = ?, phone = ?, attendance_status = ?, current_meeting_convocation = ?, next_meeting_convocation = ?, updated_at = ? WHERE id = ?;",
            values,
          );
        await writeQueued(db, write, [{ entity: "meeting_attendee", entityId: id, operation: "upsert" }]);
        if (next.meetingId) await meetingsRepository.using(db).markAttendanceReviewed(next.meetingId);
        return own.findById(id);
      });
    },
    /** The same as `update`, for the three attendance values. */
    updateAttendance: (id: string, patch: AttendancePatch) => repo.update(id, patch),
    /** Soft-deletes the row. Reported. */
    softDelete: (id: string): Promise<void> => softDeleteQueued(source, "meeting_attendees", "meeting_attendee", id),
  };
  return repo;
}

export const meetingAttendeesRepository = boundRepository(makeMeetingAttendeesRepository);
