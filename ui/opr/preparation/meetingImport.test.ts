import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import { observationSubcategoriesRepository } from "../../data/repositories/observationSubcategoriesRepository";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { oprObservationEventsRepository, oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import { oprMediaRepository } from "../../data/repositories/opr/oprRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { makeCompany, makeMeeting, makeObservation, makeProject } from "../../data/testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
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

  it.each([
    ["a photo row deleted in the meantime", "Une photo CR sélectionnée est introuvable."],
    ["a photo file gone from disk", "Fichier introuvable"],
  ])("undoes everything on %s: only the creation events stay and the numbers are not given again", async (what, message) => {
    const session = await createOprSession({ projectId: t.projectId });
    const obs = await Promise.all(["A", "B", "C"].map((rawText) => makeObservation(t.projectId, t.meetingId, { rawText })));
    const photos = await Promise.all(obs.map((o, i) => photoOf(o.id, `${i}.jpg`)));
    if (what.includes("row")) await photosRepository.softDelete(photos[2].id);
    else rmSync(photos[2].localUri);
    await expect(
      importMeetingObservationsIntoOpr(
        t.projectId,
        session.id,
        obs.map((o, i) => ({ sourceObservationId: o.id, photoIds: [photos[i].id] })),
      ),
    ).rejects.toThrow(message);
    expect(await oprObservationsRepository.findBySessionId(session.id)).toEqual([]);
    const rows = await t.env.db.getAllAsync<{ id: string; deleted_at: string | null }>("SELECT id, deleted_at FROM opr_observations WHERE session_id = ?;", [session.id]);
    expect(rows).toHaveLength(3);
    expect(rows.every((r) => r.deleted_at !== null)).toBe(true);
    for (const row of rows) expect(await oprObservationEventsRepository.findByObservationId(row.id)).toHaveLength(1);
    const live = await t.env.db.getAllAsync("SELECT id FROM opr_media WHERE deleted_at IS NULL;");
    expect(live).toEqual([]);
    const folder = `${t.env.root}/opr/projects/${t.projectId}/sessions/${session.id}/observations`;
    const leftFiles = existsSync(folder) ? readdirSync(folder, { recursive: true, withFileTypes: true }).filter((e) => e.isFile()) : [];
    expect(leftFiles).toEqual([]);
    const again = await importMeetingObservationsIntoOpr(t.projectId, session.id, [{ sourceObservationId: obs[0].id, photoIds: [] }]);
    expect(again[0].sequence).toBe(4);
  });
});
