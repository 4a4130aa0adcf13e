import { beforeEach, describe, expect, it } from "vitest";
import { makeCompany, makeMeeting } from "../testing/repoFixtures";
import { useProjectEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import type { Company } from "./companiesRepository";
import { meetingAttendeesRepository } from "./meetingAttendeesRepository";
import { meetingsRepository } from "./meetingsRepository";

let env: RepoTestEnv;
let projectId: string;
let alpha: Company;
let beta: Company;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));
beforeEach(async () => {
  alpha = await makeCompany("Alpha", projectId, { email: "a@alpha.fr" });
  beta = await makeCompany("Beta", projectId);
});

const summary = async (meetingId: string) =>
  (await meetingAttendeesRepository.findByMeetingId(meetingId)).map((a) => [a.name, a.presenceStatus, a.currentMeetingConvocation, a.nextMeetingConvocation]);

describe("attendance rows", () => {
  it("convenes every company to a first meeting, then follows the previous meeting's next convocation", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    env.mutations.length = 0;
    await meetingAttendeesRepository.ensureCompanyAttendanceRows(m1.id, [alpha, beta]);
    expect(await summary(m1.id)).toEqual([
      ["Alpha", "present", "summoned", null],
      ["Beta", "present", "summoned", null],
    ]);
    expect(env.mutations).toHaveLength(2);
    const [rowA, rowB] = await meetingAttendeesRepository.findByMeetingId(m1.id);
    await meetingAttendeesRepository.updateAttendance(rowA.id, { nextMeetingConvocation: "summoned" });
    await meetingAttendeesRepository.updateAttendance(rowB.id, { nextMeetingConvocation: "not_summoned" });
    const m2 = await makeMeeting(projectId, 2, "2026-01-12");
    await meetingAttendeesRepository.ensureCompanyAttendanceRows(m2.id, [alpha, beta]);
    expect(await summary(m2.id)).toEqual([
      ["Alpha", "present", "summoned", null],
      ["Beta", "unspecified", "not_summoned", "not_summoned"],
    ]);
  });

  it("adds no row on a second call and refreshes names, e-mails and phones without reporting", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    await meetingAttendeesRepository.ensureCompanyAttendanceRows(m1.id, [alpha]);
    env.mutations.length = 0;
    await meetingAttendeesRepository.ensureCompanyAttendanceRows(m1.id, [{ ...alpha, name: "Alpha BTP", email: null, phone: "0102" }]);
    const rows = await meetingAttendeesRepository.findByMeetingId(m1.id);
    expect(rows.map((r) => [r.name, r.email, r.phone])).toEqual([["Alpha BTP", null, "0102"]]);
    expect(env.mutations).toEqual([]);
  });

  it("soft-deletes the weaker duplicate of a company and reports it", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    const bare = await meetingAttendeesRepository.create({ meetingId: m1.id, name: "alpha", presenceStatus: "unspecified", currentMeetingConvocation: "not_summoned" });
    await meetingAttendeesRepository.ensureCompanyAttendanceRows(m1.id, [alpha]);
    const rows = await meetingAttendeesRepository.findByMeetingId(m1.id);
    expect(rows.map((r) => r.companyId)).toEqual([alpha.id]);
    expect(env.mutations).toContain(`meeting_attendee ${bare.id} delete`);
  });

  it("clears the next convocation only when the patch names it, and marks the meeting reviewed", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    const row = await meetingAttendeesRepository.create({ meetingId: m1.id, name: "Durand", presenceStatus: "present", currentMeetingConvocation: "summoned", nextMeetingConvocation: "summoned" });
    const kept = await meetingAttendeesRepository.updateAttendance(row.id, { presenceStatus: "excused" });
    expect(kept).toMatchObject({ presenceStatus: "excused", currentMeetingConvocation: "summoned", nextMeetingConvocation: "summoned" });
    const cleared = await meetingAttendeesRepository.updateAttendance(row.id, { nextMeetingConvocation: null });
    expect(cleared!.nextMeetingConvocation).toBeNull();
    expect((await meetingsRepository.findById(m1.id))!.attendanceReviewedAt).not.toBeNull();
    expect(env.mutations.slice(-2)).toEqual([`meeting_attendee ${row.id} upsert`, `meeting ${m1.id} upsert`]);
    await meetingAttendeesRepository.softDelete(row.id);
    expect(await meetingAttendeesRepository.updateAttendance(row.id, { presenceStatus: "absent" })).toBeNull();
  });

  it("reads unknown stored values with the documented fallbacks", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    await env.db.runAsync(
      "INSERT INTO meeting_attendees (id, meeting_id, name, attendance_status, current_meeting_convocation, next_meeting_convocation, created_at, updated_at) VALUES ('x', ?, 'X', 'weird', 'bogus', 'maybe', 't', 't')",
      [m1.id],
    );
    expect(await meetingAttendeesRepository.findById("x")).toMatchObject({ presenceStatus: "present", currentMeetingConvocation: "summoned", nextMeetingConvocation: null });
  });
});
