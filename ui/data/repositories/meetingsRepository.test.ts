import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { accountDbRelativePath } from "../account/accountPaths";
import { openDatabaseFile } from "../testing/harnessSql";
import { makeMeeting, makeObservation } from "../testing/repoFixtures";
import { useProjectEnvPerTest, TEST_USER, type RepoTestEnv } from "../testing/repoTestEnv";
import { meetingsRepository } from "./meetingsRepository";
import { observationsRepository } from "./observationsRepository";
import { photosRepository } from "./photosRepository";
import { reportsRepository } from "./reportsRepository";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

const count = async (table: string) => ((await env.db.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!).n;

async function photo(meetingId: string, observationId: string | null, relative: string | null, caption: string | null = null) {
  const localUri = relative === null ? `${env.root}/photos/missing-${Math.random()}.jpg` : env.writeAccountFile(relative, relative);
  return photosRepository.create({ projectId, meetingId, observationId, localUri, fileName: "x.jpg", caption, isIncludedInReport: true });
}

/** Meeting 1 with an open observation (two photos, one missing), a done one (one photo) and a cancelled one, plus a general photo. */
async function previousMeeting() {
  const m1 = await makeMeeting(projectId, 1, "2026-01-05");
  const open = await makeObservation(projectId, m1.id, { rawText: "Ouverte", status: "in_progress", priority: "urgent", displayOrder: 0 });
  const done = await makeObservation(projectId, m1.id, { rawText: "Faite", status: "done", displayOrder: 1 });
  await makeObservation(projectId, m1.id, { rawText: "Annulée", status: "cancelled", displayOrder: 2 });
  await photo(m1.id, open.id, "photos/a.PNG", "Avant");
  await photo(m1.id, open.id, null);
  await photo(m1.id, done.id, "photos/b.jpg");
  await photo(m1.id, null, "photos/general.jpg");
  return { m1, open, done };
}

describe("carry-over", () => {
  it("continues open and done observations with copies of their photos", async () => {
    const { m1, open, done } = await previousMeeting();
    const carried = await observationsRepository.findCarryForwardFromMeetingId(m1.id);
    expect(carried.map((o) => o.rawText)).toEqual(["Ouverte", "Faite"]);
    env.mutations.length = 0;
    const m2 = await meetingsRepository.createWithCarryForward({ projectId, number: 2, meetingDate: "2026-01-12", status: "draft" }, carried, m1.id);
    const rows = await observationsRepository.findByMeetingId(m2.id);
    expect(rows.map((o) => [o.rawText, o.status, o.priority, o.pdfStrikethrough, o.markedDoneAtMeetingId, o.carriedFromObservationId])).toEqual([
      ["Ouverte", "in_progress", "urgent", false, null, open.id],
      ["Faite", "done", "normal", true, m1.id, done.id],
    ]);
    const openPhotos = await photosRepository.findByObservationId(rows[0].id);
    expect(openPhotos).toHaveLength(1);
    expect(openPhotos[0].localUri).toMatch(new RegExp(`^${env.root}/photos/observations/${rows[0].id}/[0-9a-f-]{36}\\.png$`));
    expect(openPhotos[0].caption).toBe("Avant");
    expect(readFileSync(openPhotos[0].localUri, "utf8")).toBe("photos/a.PNG");
    expect(await photosRepository.findByObservationId(rows[1].id)).toHaveLength(1);
    expect(await photosRepository.findByMeetingGeneral(m2.id)).toEqual([]);
    const photoIds = [...openPhotos, ...(await photosRepository.findByObservationId(rows[1].id))].map((p) => p.id);
    expect(env.mutations).toEqual([`observation ${rows[0].id} upsert`, `photo ${photoIds[0]} upsert`, `observation ${rows[1].id} upsert`, `photo ${photoIds[1]} upsert`, `meeting ${m2.id} upsert`]);
    expect(await observationsRepository.findOpenByProjectId(projectId)).toEqual([rows[0]]);
  });

  it("copies the general photos into the meeting's cr folder only when asked", async () => {
    const { m1 } = await previousMeeting();
    const m2 = await meetingsRepository.createWithCarryForward({ projectId, number: 2, meetingDate: "2026-01-12", status: "draft" }, [], m1.id, { carryForwardMeetingPhotos: true });
    const general = await photosRepository.findByMeetingGeneral(m2.id);
    expect(general).toHaveLength(1);
    expect(general[0].localUri.startsWith(`${env.root}/photos/meetings/${m2.id}/cr/`)).toBe(true);
  });

  it("skips a source photo whose path points outside the account folder", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    const o = await makeObservation(projectId, m1.id);
    await photosRepository.create({ projectId, meetingId: m1.id, observationId: o.id, localUri: "/etc/hostname", fileName: "h", isIncludedInReport: true });
    await photosRepository.create({ projectId, meetingId: m1.id, observationId: o.id, localUri: `${env.root}/../u8/photos/x.jpg`, fileName: "x", isIncludedInReport: true });
    const m2 = await meetingsRepository.createWithCarryForward({ projectId, number: 2, meetingDate: "2026-01-12", status: "draft" }, [o], m1.id);
    expect(await count("photos")).toBe(2);
    expect(env.files.calls.filter((c) => c.startsWith("copy"))).toEqual([]);
    expect(await observationsRepository.findByMeetingId(m2.id)).toHaveLength(1);
  });

  it("finds a photo stored under another root in this account's folder, never in another account's", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    const o = await makeObservation(projectId, m1.id);
    const moved = env.writeAccountFile("photos/moved.jpg", "déplacée");
    mkdirSync(join(env.host.root, "accounts/u8/photos"), { recursive: true });
    writeFileSync(join(env.host.root, "accounts/u8/photos/other.jpg"), "autre compte");
    const stored = [
      "/old/machine/home/chef/.local/share/fr.corvalinde.desktop/accounts/u7/photos/moved.jpg",
      "D:\\Sauvegarde\\Corvalinde\\accounts\\u7\\photos\\moved.jpg",
      "/old/machine/accounts/u8/photos/other.jpg",
      "/old/machine/accounts/u7/../u8/photos/other.jpg",
      `${env.host.root}/accounts/u7/photos/../../u8/photos/other.jpg`,
    ];
    for (const localUri of stored) await photosRepository.create({ projectId, meetingId: m1.id, observationId: o.id, localUri, fileName: "x.jpg", isIncludedInReport: true });
    const m2 = await meetingsRepository.createWithCarryForward({ projectId, number: 2, meetingDate: "2026-01-12", status: "draft" }, [o], m1.id);
    const [carried] = await observationsRepository.findByMeetingId(m2.id);
    const copies = await photosRepository.findByObservationId(carried.id);
    expect(copies.map((p) => readFileSync(p.localUri, "utf8"))).toEqual(["déplacée", "déplacée"]);
    expect(env.files.calls.filter((c) => c.startsWith("copy")).map((c) => c.split(" ")[1])).toEqual([moved, moved]);
  });

  it("leaves no meeting, observation or photo row when a copy fails midway", async () => {
    const { m1 } = await previousMeeting();
    const carried = await observationsRepository.findCarryForwardFromMeetingId(m1.id);
    const before = await Promise.all(["meetings", "observations", "photos"].map(count));
    env.files.failCopyAt = 1;
    env.mutations.length = 0;
    await expect(meetingsRepository.createWithCarryForward({ projectId, number: 2, meetingDate: "2026-01-12", status: "draft" }, carried, m1.id)).rejects.toMatch(/disque plein/);
    expect(await Promise.all(["meetings", "observations", "photos"].map(count))).toEqual(before);
    expect(env.mutations.some((m) => m.startsWith("meeting "))).toBe(false);
  });
});

describe("meetings", () => {
  it("finds the earlier meeting by number first, then by date", async () => {
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    const m2 = await makeMeeting(projectId, 2, "2026-03-01");
    const m3 = await makeMeeting(projectId, 3, "2026-02-01");
    expect(await meetingsRepository.findPreviousMeetingId(m3.id)).toBe(m2.id);
    expect(await meetingsRepository.findPreviousMeetingId(m1.id)).toBeNull();
    expect((await meetingsRepository.findByProjectId(projectId)).map((m) => m.number)).toEqual([2, 3, 1]);
    expect((await meetingsRepository.findLatestByProjectId(projectId))!.id).toBe(m2.id);
  });

  it("soft-deletes a meeting with its rows and reports each of them", async () => {
    const { m1, open, done } = await previousMeeting();
    const report = await reportsRepository.create({ projectId, meetingId: m1.id, number: 1, title: "CR", localPdfUri: "x.pdf", fileName: "x.pdf", generatedAt: "2026-01-05T00:00:00.000Z" });
    env.mutations.length = 0;
    await meetingsRepository.softDelete(m1.id);
    expect(await meetingsRepository.findById(m1.id)).toBeNull();
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM photos WHERE deleted_at IS NULL")).toEqual({ n: 0 });
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM observations WHERE deleted_at IS NULL")).toEqual({ n: 0 });
    expect(env.mutations[0]).toBe(`meeting ${m1.id} delete`);
    expect(env.mutations.filter((m) => m.startsWith("observation"))).toHaveLength(3);
    expect(env.mutations.filter((m) => m.startsWith("photo"))).toHaveLength(4);
    expect(env.mutations).toContain(`report ${report.id} delete`);
    expect(env.mutations).toContain(`observation ${open.id} delete`);
    expect(env.mutations).toContain(`observation ${done.id} delete`);
  });

  it("gives up after three attempts while the database stays locked, changing nothing", async () => {
    const { m1 } = await previousMeeting();
    await env.db.execAsync("PRAGMA busy_timeout = 0;");
    const other = await openDatabaseFile(join(env.host.root, accountDbRelativePath(TEST_USER)));
    await other.execute("BEGIN IMMEDIATE;");
    env.mutations.length = 0;
    const started = Date.now();
    try {
      await expect(meetingsRepository.softDelete(m1.id)).rejects.toThrow(/^Suppression de la réunion impossible: database is locked/);
    } finally {
      await other.execute("ROLLBACK;");
      await other.close();
    }
    expect(Date.now() - started).toBeGreaterThanOrEqual(700);
    expect(await meetingsRepository.findById(m1.id)).not.toBeNull();
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM photos WHERE deleted_at IS NOT NULL")).toEqual({ n: 0 });
    expect(env.mutations).toEqual([]);
  });

  it("updates and marks the attendance reviewed on live meetings only", async () => {
    const m = await makeMeeting(projectId, 1, "2026-01-05");
    expect(await meetingsRepository.update(m.id, { title: "Réunion 1", nextMeetingTime: "09:30" })).toMatchObject({ title: "Réunion 1", nextMeetingTime: "09:30", number: 1 });
    await meetingsRepository.markAttendanceReviewed(m.id);
    expect((await meetingsRepository.findById(m.id))!.attendanceReviewedAt).not.toBeNull();

    const deleted = await makeMeeting(projectId, 2, "2026-01-12");
    await meetingsRepository.softDelete(deleted.id);
    const stored = async () => env.db.getFirstAsync("SELECT title, attendance_reviewed_at, updated_at FROM meetings WHERE id = ?", [deleted.id]);
    const before = await stored();
    expect(await meetingsRepository.update(deleted.id, { title: "Réunion supprimée" })).toBeNull();
    await meetingsRepository.markAttendanceReviewed(deleted.id);
    expect(await stored()).toEqual(before);
    expect(before).toMatchObject({ title: null, attendance_reviewed_at: null });
  });
});
