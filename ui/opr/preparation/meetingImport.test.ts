import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import { observationSubcategoriesRepository } from "../../data/repositories/observationSubcategoriesRepository";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import { oprMediaRepository } from "../../data/repositories/opr/oprRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { makeCompany, makeMeeting, makeObservation, makeProject } from "../../data/testing/repoFixtures";
import { bindAccountDb, getDb, unbindAccountDb } from "../../data/account/accountDb";
import { TEST_USER, useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { createOprSession } from "../sessionService";
import { importMeetingObservationsIntoOpr, listConvertibleMeetingObservations } from "./meetingImport";

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

async function photoOf(observationId: string, name: string, over: { caption?: string; annotated?: string } = {}) {
  const localUri = t.env.writeAccountFile(`photos/observations/${observationId}/${name}`, `octets de ${name}`);
  const annotatedLocalUri = over.annotated ? t.env.writeAccountFile(`photos/observations/${observationId}/${over.annotated}`, `annoté ${name}`) : null;
  return photosRepository.create({ projectId: t.projectId, meetingId: t.meetingId, observationId, localUri, fileName: name, isIncludedInReport: true, caption: over.caption ?? null, annotatedLocalUri });
}

describe("listing convertible observations", () => {
  it("groups the eligible, not yet imported observations by meeting, newest first, with their photos", async () => {
    const session = await createOprSession({ projectId: t.projectId });
    const later = await makeMeeting(t.projectId, 2, "2026-02-01");
    const open = await makeObservation(t.projectId, t.meetingId, { rawText: "Fuite" });
    await makeObservation(t.projectId, t.meetingId, { rawText: "Fait", status: "done" });
    await makeObservation(t.projectId, t.meetingId, { rawText: "   " });
    const imported = await makeObservation(t.projectId, later.id, { rawText: "Déjà" });
    const photo = await photoOf(open.id, "a.jpg");
    await importMeetingObservationsIntoOpr(t.projectId, session.id, [{ sourceObservationId: imported.id, photoIds: [] }]);
    const groups = await listConvertibleMeetingObservations(t.projectId, session.id);
    expect(groups.map((g) => [g.meeting.number, g.observations.map((o) => [o.observation.rawText, o.photos.map((p) => p.id)])])).toEqual([[1, [["Fuite", [photo.id]]]]]);
    // Another session of the project may still take it.
    const other = await createOprSession({ projectId: t.projectId });
    expect((await listConvertibleMeetingObservations(t.projectId, other.id)).map((g) => g.meeting.number)).toEqual([2, 1]);
    const elsewhere = await makeProject();
    await expect(listConvertibleMeetingObservations(elsewhere.id, session.id)).rejects.toThrow("Session OPR introuvable pour ce chantier.");
  });
});

describe("importing observations", () => {
  it("makes reservations in the order ticked with snapshots, due date, severity and chosen photos as before photos", async () => {
    const session = await createOprSession({ projectId: t.projectId });
    const company = await makeCompany("  Maçonnerie Dupont ", t.projectId);
    const lot = await lotsRepository.create({ projectId: t.projectId, number: "03", name: "Gros œuvre", displayOrder: 1, companyId: company.id });
    const bare = await lotsRepository.create({ projectId: t.projectId, number: null, name: "Peinture", displayOrder: 2 });
    const stranger = await makeCompany("Inconnue", null);
    const place = await observationSubcategoriesRepository.create({ projectId: t.projectId, name: "Façade nord" });
    const a = await makeObservation(t.projectId, t.meetingId, { rawText: " Enduit fissuré ", priority: "urgent", dueDate: "2025-06-30", lotId: lot.id, companyId: company.id, subcategoryId: place.id });
    const b = await makeObservation(t.projectId, t.meetingId, { rawText: "Porte", priority: "blocking", lotId: bare.id, companyId: stranger.id });
    const first = await photoOf(a.id, "IMG_1.PNG", { caption: "Vue générale", annotated: "marked.jpg" });
    const second = await photoOf(a.id, "IMG_2.heic");
    await makeObservation(t.projectId, t.meetingId, { rawText: "Pas choisie" });

    const made = await importMeetingObservationsIntoOpr(t.projectId, session.id, [
      { sourceObservationId: b.id, photoIds: [], requiredCorrectionText: "  " },
      { sourceObservationId: a.id, photoIds: [second.id, first.id], requiredCorrectionText: " Reprendre l'enduit " },
    ]);
    expect(made.map((r) => [r.sequence, r.sourceObservationId])).toEqual([
      [1, b.id],
      [2, a.id],
    ]);
    expect(made[0]).toMatchObject({ findingText: "Porte", requiredCorrectionText: "Porte", severity: "blocking", lotId: bare.id, lotLabelSnapshot: "Peinture", companyId: null, companyNameSnapshot: null, locationFreeText: null });
    expect(made[1]).toMatchObject({
      title: "Enduit fissuré",
      findingText: "Enduit fissuré",
      requiredCorrectionText: "Reprendre l'enduit",
      description: "Reprendre l'enduit",
      severity: "proposed_reservation",
      dueAt: "2025-06-30",
      lotId: lot.id,
      lotLabelSnapshot: "03 - Gros œuvre",
      companyId: company.id,
      companyNameSnapshot: "Maçonnerie Dupont",
      locationLabelSnapshot: "Façade nord",
      locationFreeText: "Façade nord",
      locationId: null,
      observedAt: a.createdAt,
      nature: "imperfection",
      accountability: "to_confirm",
      status: "open",
    });
    const media = await oprMediaRepository.findByObservationId(made[1].id);
    expect(media.map((m) => [m.usage, m.caption, m.mimeType, readFileSync(m.localUri, "utf8")])).toEqual([
      ["before", "Vue générale", "image/png", "annoté IMG_1.PNG"],
      ["before", null, "image/heic", "octets de IMG_2.heic"],
    ]);
    expect(media[0].localUri).toContain(`/opr/projects/${t.projectId}/sessions/${session.id}/observations/${made[1].id}/`);
  });

  it("refuses empty, repeated, already imported and no longer eligible selections", async () => {
    const session = await createOprSession({ projectId: t.projectId });
    const a = await makeObservation(t.projectId, t.meetingId, { rawText: "A" });
    const photo = await photoOf(a.id, "a.jpg");
    await expect(importMeetingObservationsIntoOpr(t.projectId, session.id, [])).rejects.toThrow("Sélectionnez au moins une observation CR.");
    const twice = [{ sourceObservationId: a.id, photoIds: [] }, { sourceObservationId: a.id, photoIds: [] }];
    await expect(importMeetingObservationsIntoOpr(t.projectId, session.id, twice)).rejects.toThrow("Une observation CR sélectionnée est déjà convertie dans cette session OPR.");
    await expect(importMeetingObservationsIntoOpr(t.projectId, session.id, [{ sourceObservationId: a.id, photoIds: [photo.id, photo.id] }])).rejects.toThrow(
      "Une photo CR est sélectionnée plusieurs fois.",
    );
    await observationsRepository.update(a.id, { status: "done" });
    await expect(importMeetingObservationsIntoOpr(t.projectId, session.id, [{ sourceObservationId: a.id, photoIds: [] }])).rejects.toThrow("Une observation CR sélectionnée n’est plus éligible.");
    expect(await oprObservationsRepository.findBySessionId(session.id)).toEqual([]);
  });

  async function threeWithPhotos() {
    const session = await createOprSession({ projectId: t.projectId });
    const obs = await Promise.all(["A", "B", "C"].map((rawText) => makeObservation(t.projectId, t.meetingId, { rawText })));
    const photos = await Promise.all(obs.map((o, i) => photoOf(o.id, `${i}.jpg`)));
    const selection = obs.map((o, i) => ({ sourceObservationId: o.id, photoIds: [photos[i].id] }));
    return { session, obs, photos, selection };
  }

  /** Nothing of the import is left: no reservation row at all, no photo row, no copied file, no marker. */
  async function expectNothingLeft(sessionId: string) {
    expect(await t.env.db.getAllAsync("SELECT id FROM opr_observations WHERE session_id = ?;", [sessionId])).toEqual([]);
    expect(await t.env.db.getAllAsync("SELECT id FROM opr_media;")).toEqual([]);
    const folder = `${t.env.root}/opr/projects/${t.projectId}/sessions/${sessionId}/observations`;
    const leftFiles = existsSync(folder) ? readdirSync(folder, { recursive: true, withFileTypes: true }).filter((e) => e.isFile()) : [];
    expect(leftFiles).toEqual([]);
    const markers = `${t.env.root}/cache/unfinished`;
    expect(existsSync(markers) ? readdirSync(markers) : []).toEqual([]);
  }

  it.each([
    ["a photo row deleted in the meantime", "Une photo CR sélectionnée est introuvable."],
    ["a photo file gone from disk", "Fichier introuvable"],
  ])("undoes everything on %s, and takes the selection again", async (what, message) => {
    const { session, obs, photos, selection } = await threeWithPhotos();
    if (what.includes("row")) await photosRepository.softDelete(photos[2].id);
    else rmSync(photos[2].localUri);
    t.env.mutations.length = 0;
    await expect(importMeetingObservationsIntoOpr(t.projectId, session.id, selection)).rejects.toThrow(message);
    await expectNothingLeft(session.id);
    expect(t.env.mutations).toEqual([]);
    const again = await importMeetingObservationsIntoOpr(t.projectId, session.id, [{ sourceObservationId: obs[0].id, photoIds: [] }]);
    expect(again[0].sequence).toBe(1);
  });

  it("cut short while copying the second of three photos, leaves nothing once the account is bound again, and takes the selection again", async () => {
    const { session, selection } = await threeWithPhotos();
    // The program dies at the second copy: its file operations stop there
    // (nothing of the import's own clean-up reaches the disk).
    const files = t.env.files;
    const remove = files.remove;
    files.failCopyAt = 1;
    files.remove = () => Promise.reject(new Error("programme arrêté"));
    await expect(importMeetingObservationsIntoOpr(t.projectId, session.id, selection)).rejects.toThrow();
    files.remove = remove;
    files.failCopyAt = null;
    expect(readdirSync(`${t.env.root}/cache/unfinished`)).toHaveLength(1);

    await unbindAccountDb();
    await bindAccountDb(TEST_USER);
    t.env.db = await getDb();
    await expectNothingLeft(session.id);
    const imported = await importMeetingObservationsIntoOpr(t.projectId, session.id, selection);
    expect(imported.map((r) => r.sequence)).toEqual([1, 2, 3]);
    expect(await t.env.db.getAllAsync("SELECT id FROM opr_media WHERE deleted_at IS NULL;")).toHaveLength(3);
  });
});
