import { describe, expect, it } from "vitest";
import { deferredPhotoLinks } from "../sync/deferredPhotoLinks";
import { makeMeeting, makeObservation, makeProject } from "../testing/repoFixtures";
import { useProjectEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { photosRepository } from "./photosRepository";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

const add = (over: Partial<Parameters<typeof photosRepository.create>[0]> = {}) =>
  photosRepository.create({ projectId, localUri: `${env.root}/photos/x.jpg`, fileName: "x.jpg", isIncludedInReport: true, ...over });

describe("photos", () => {
  it("attaches deferred photos before listing an observation's photos", async () => {
    const meeting = await makeMeeting(projectId, 1, "2026-01-05");
    const o = await makeObservation(projectId, meeting.id);
    const early = await add({ meetingId: meeting.id });
    await deferredPhotoLinks.deferPhotoObservationLink(early.id, o.id);
    expect((await photosRepository.findByObservationId(o.id)).map((p) => p.id)).toEqual([early.id]);
    expect(await photosRepository.findByMeetingGeneral(meeting.id)).toEqual([]);
  });

  it("gives each project's latest non-blank preview, and an empty map without reading for no ids", async () => {
    const other = (await makeProject({ name: "B" })).id;
    await add({ localUri: `${env.root}/photos/old.jpg` });
    const latest = await add({ localUri: `${env.root}/photos/new.jpg` });
    await env.db.runAsync("UPDATE photos SET updated_at = '2099-01-01' WHERE id = ?", [latest.id]);
    await add({ localUri: "  " });
    await env.db.runAsync("UPDATE photos SET updated_at = '2100-01-01' WHERE local_uri = '  '");
    const map = await photosRepository.findLatestPreviewByProjectIds([projectId, other]);
    expect([...map]).toEqual([[projectId, `${env.root}/photos/new.jpg`]]);
    expect((await photosRepository.findLatestPreviewByProjectIds([])).size).toBe(0);
  });

  it("imports photos in the order given, one millisecond apart; an insert that fails keeps the photos before it", async () => {
    const meeting = await makeMeeting(projectId, 1, "2026-01-05");
    const input = (name: string) => ({ projectId, meetingId: meeting.id, localUri: `${env.root}/photos/${name}`, fileName: name, isIncludedInReport: true });
    const { photos, failure } = await photosRepository.createAll([input("a.jpg"), input("b.jpg"), { ...input("c.jpg"), fileName: null as unknown as string }, input("d.jpg")]);
    expect(failure).toEqual({ error: expect.anything() });
    expect(photos.map((p) => p.fileName)).toEqual(["a.jpg", "b.jpg"]);
    expect(Date.parse(photos[1].createdAt) - Date.parse(photos[0].createdAt)).toBe(1);
    expect((await photosRepository.findByMeetingGeneral(meeting.id)).map((p) => p.id)).toEqual(photos.map((p) => p.id));
  });

  it("exchanges two photos' creation times and reports both; reads unknown display sizes as null", async () => {
    const a = await add({ reportDisplaySize: "large" });
    const b = await add();
    await env.db.runAsync("UPDATE photos SET created_at = '2026-01-01', report_display_size = 'huge' WHERE id = ?", [a.id]);
    await env.db.runAsync("UPDATE photos SET created_at = '2026-01-02' WHERE id = ?", [b.id]);
    env.mutations.length = 0;
    await photosRepository.swapCreatedAt(a.id, "2026-01-01", b.id, "2026-01-02");
    expect((await photosRepository.findById(a.id))!.createdAt).toBe("2026-01-02");
    expect((await photosRepository.findById(a.id))!.reportDisplaySize).toBeNull();
    expect(env.mutations).toEqual([`photo ${a.id} upsert`, `photo ${b.id} upsert`]);
    await photosRepository.softDelete(b.id);
    expect(await photosRepository.update(b.id, { caption: "x" })).toBeNull();
  });
});
