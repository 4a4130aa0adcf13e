import { existsSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { photosRepository, type Photo } from "../../data/repositories/photosRepository";
import { reportsRepository } from "../../data/repositories/reportsRepository";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import {
  deleteMeetingReports,
  deleteReportWithFiles,
  movePhoto,
  setPhotoCaption,
  setPhotoDisplaySize,
  setPhotoIncluded,
  softDeletePhoto,
  updatePhoto,
} from "./reportLifecycleService";

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

async function makePhoto(name: string): Promise<Photo> {
  const localUri = t.env.writeAccountFile(`photos/meetings/${t.meetingId}/general/${name}`);
  return photosRepository.create({ projectId: t.projectId, meetingId: t.meetingId, localUri, fileName: name, isIncludedInReport: true });
}

async function makeReport(pdf: string, docx: string | null) {
  return reportsRepository.create({
    projectId: t.projectId,
    meetingId: t.meetingId,
    number: 1,
    title: "CR",
    localPdfUri: pdf,
    fileName: "cr.pdf",
    localDocxUri: docx,
    docxFileName: docx ? "cr.docx" : null,
    generatedAt: new Date().toISOString(),
  });
}

describe("photo row updates from the galleries", () => {
  it("stores caption, size, inclusion and given changes, each reported", async () => {
    const photo = await makePhoto("a.jpg");
    t.env.mutations.length = 0;
    expect((await setPhotoCaption(photo.id, "  Façade nord  "))?.caption).toBe("Façade nord");
    expect((await setPhotoCaption(photo.id, "   "))?.caption).toBeNull();
    expect((await setPhotoDisplaySize(photo.id, "large"))?.reportDisplaySize).toBe("large");
    expect((await setPhotoDisplaySize(photo.id, null))?.reportDisplaySize).toBeNull();
    expect((await setPhotoIncluded(photo.id, false))?.isIncludedInReport).toBe(false);
    expect(await updatePhoto(photo.id, { annotationsJson: '{"version":2,"shapes":[]}' })).toMatchObject({ annotationsJson: '{"version":2,"shapes":[]}', caption: null });
    expect(await setPhotoCaption("absent", "x")).toBeNull();
    expect(t.env.mutations).toEqual(Array(6).fill(`photo ${photo.id} upsert`));
  });

  it("soft-deletes a photo and leaves its file", async () => {
    const photo = await makePhoto("a.jpg");
    await softDeletePhoto(photo.id);
    expect(await photosRepository.findById(photo.id)).toBeNull();
    expect(existsSync(photo.localUri)).toBe(true);
  });

  it("moves a photo by exchanging creation stamps with its neighbour, and nothing at the ends", async () => {
    const [a, b, c] = [await makePhoto("a.jpg"), await makePhoto("b.jpg"), await makePhoto("c.jpg")];
    await t.env.db.runAsync("UPDATE photos SET created_at = CASE id WHEN ? THEN '2026-01-01' WHEN ? THEN '2026-01-02' ELSE '2026-01-03' END;", [a.id, b.id]);
    const shown = async () => photosRepository.findByMeetingGeneral(t.meetingId);
    const ids = async () => (await shown()).map((p) => p.id);

    await movePhoto(await shown(), a.id, "up");
    await movePhoto(await shown(), c.id, "down");
    await movePhoto(await shown(), "absent", "down");
    expect(await ids()).toEqual([a.id, b.id, c.id]);
    await movePhoto(await shown(), c.id, "up");
    expect(await ids()).toEqual([a.id, c.id, b.id]);

    await t.env.db.runAsync("UPDATE photos SET created_at = '2026-02-01' WHERE id IN (?, ?);", [a.id, c.id]);
    const before = await shown();
    await movePhoto(before, a.id, "down");
    expect((await shown()).map((p) => p.createdAt)).toEqual(before.map((p) => p.createdAt));
  });
});

describe("report files", () => {
  it("removes the files of every live report of the meeting and soft-deletes the rows, also when the PDF is already gone", async () => {
    const gone = await makeReport(`${t.env.root}/reports/gone.pdf`, null);
    const pdf = t.env.writeAccountFile("reports/a.pdf");
    const docx = t.env.writeAccountFile("reports/a.docx");
    const full = await makeReport(pdf, docx);
    t.env.mutations.length = 0;
    await deleteMeetingReports(t.meetingId);
    expect(await reportsRepository.findByMeetingId(t.meetingId)).toEqual([]);
    expect([existsSync(pdf), existsSync(docx)]).toEqual([false, false]);
    expect(t.env.mutations.sort()).toEqual([`report ${full.id} delete`, `report ${gone.id} delete`].sort());
  });

  it("removes one report with its files; never a file outside the account's folder; nothing for an unknown id", async () => {
    const outside = `${t.env.host.root}/elsewhere.pdf`;
    writeFileSync(outside, "%PDF");
    const report = await makeReport(outside, `${t.env.root}/../u8/reports/b.docx`);
    await deleteReportWithFiles(report.id);
    expect(await reportsRepository.findById(report.id)).toBeNull();
    expect(existsSync(outside)).toBe(true);
    await expect(deleteReportWithFiles("absent")).resolves.toBeUndefined();
  });

  it("keeps the files of a report whose row cannot be deleted", async () => {
    const pdf = t.env.writeAccountFile("reports/a.pdf");
    const report = await makeReport(pdf, null);
    await t.env.db.execAsync("CREATE TRIGGER refuse_report_update BEFORE UPDATE ON reports BEGIN SELECT RAISE(ABORT, 'base verrouillée'); END;");
    await expect(deleteReportWithFiles(report.id)).rejects.toBeDefined();
    await expect(deleteMeetingReports(t.meetingId)).rejects.toBeDefined();
    expect(existsSync(pdf)).toBe(true);
  });
});
