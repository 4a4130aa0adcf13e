import { execFileSync } from "node:child_process";
import { readdirSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { setDataHost } from "../data/db/dataHost";
import { meetingAttendeesRepository } from "../data/repositories/meetingAttendeesRepository";
import { photosRepository } from "../data/repositories/photosRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { settingsRepository } from "../data/repositories/settingsRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { buildMeetingReportData } from "./meetingReportData";
import { makeMeetingFixture, writeAccountImage, type MeetingFixture } from "./testing/meetingFixture";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const pixelSize = (path: string) => execFileSync("identify", ["-format", "%wx%h", path]).toString();

/** Records the shrink requests and lets a test fail some of them. */
function recordShrinks(fail: (args: Record<string, unknown>) => boolean = () => false): Array<Record<string, unknown>> {
  const calls: Array<Record<string, unknown>> = [];
  setDataHost({
    ...env.host,
    command: async <T,>(name: string, args: Record<string, unknown>) => {
      if (name === "optimize_image_for_pdf") {
        calls.push(args);
        if (fail(args)) throw "Impossible de lire l'image : panne simulée";
      }
      return env.host.command<T>(name, args);
    },
  });
  return calls;
}

describe("the report model of a meeting", { timeout: 60_000 }, () => {
  let f: MeetingFixture;

  it("lists one participant per company or person, with group, role and contact, by name", async () => {
    f = await makeMeetingFixture(env);
    const data = await buildMeetingReportData(f.meeting.id, { target: "summary" });
    expect(data.participants.map((p) => [p.companyName, p.participantGroup, p.role, p.contact, p.phone, p.enterpriseLotSortOrder])).toEqual([
      ["Atelier Archi", "moe", "Architecte", "M. Lenoir", null, Number.MAX_SAFE_INTEGER],
      ["Bâtir SA", "enterprise", "Maçonnerie", "Non renseigne", "06 11 22 33 44", 2],
      ["Bureau Pilotage", "moe", "OPC pilotage", "Non renseigne", "04 72 00 00 01", Number.MAX_SAFE_INTEGER],
      ["Couleurs & Fils", "enterprise", "Peinture", "Non renseigne", null, 10],
      ["Élec <Pro>", "enterprise", "Lot 07 - Électricité", "Non renseigne", null, 7],
      ["M. Dupont", "enterprise", "Coordonnateur SPS", "Non renseigne", null, Number.MAX_SAFE_INTEGER],
      // The owner's lot matches the catalogue's MOA entry (category moe): grouped moe, role from the lot.
      ["OPAC du Rhône", "moe", "Maître d'ouvrage", "Mme Roux", null, Number.MAX_SAFE_INTEGER],
    ]);
    expect(data.participants.find((p) => p.companyName === "Atelier Archi")!.addressLine).toBe("3 quai Rambaud - 69002 Lyon");
    expect(data.participants.find((p) => p.name === "M. Dupont")!.email).toBe("");
    expect(data.moePilotageLabel).toBe("Atelier Archi");
    expect(data.projectAddress).toBe("12 rue des Lilas - 69003 Lyon");
    // The build added the company rows and retired the duplicate of Bâtir SA.
    const rows = await meetingAttendeesRepository.findByMeetingId(f.meeting.id);
    expect(rows.map((r) => r.name).sort()).toEqual(data.participants.map((p) => p.name).sort());
    expect(env.mutations.filter((m) => m.startsWith("meeting_attendee")).length).toBe(7);
  });

  it("groups the kept observations by lot and company in report order and keeps the critical ones in meeting order", async () => {
    f = await makeMeetingFixture(env);
    const data = await buildMeetingReportData(f.meeting.id, { target: "summary" });
    const ids = Object.fromEntries(Object.entries(f.observationIds).map(([key, id]) => [id, key]));
    const blocks = data.observationLotBlocks.map((b) => [b.title, b.group, b.order, b.companies.map((c) => [c.title, c.observations.map((o) => ids[o.id]).sort().join(",")])]);
    expect(blocks).toEqual([
      ["Généralités", "general", -1, [["", "access,orphan"]]],
      ["Maître d'ouvrage", "moe", 0, [["Entreprise non renseignée", "ownerLot"]]],
      ["Architecte", "moe", 1, [["Atelier Archi", "architect"]]],
      ["Lot 02 - Gros œuvre", "enterprise", 2, [["Bâtir SA", "done,footing,walls"]]],
      ["Lot 07 - Électricité", "enterprise", 7, [["Entreprise non renseignée", "elsewhere"]]],
      ["Lot 10 - Peinture", "enterprise", 10, [["Couleurs & Fils", "noStatus,reported"]]],
    ]);
    // Inside a company: subcategory order (none first), then display order.
    const structure = data.observationLotBlocks[3].companies[0].observations;
    expect(structure.map((o) => [ids[o.id], o.subcategoryTitle, o.statusLabel, o.priorityLabel, o.pdfStrikethrough])).toEqual([
      ["done", null, "Réalisé", "Normal", true],
      ["footing", "Fondations", "En cours", "Bloquant", false],
      ["walls", "Murs", "A reprendre", "Normal", false],
    ]);
    expect(structure[1].text).toBe("Semelle <S3> fissurée & à purger");
    expect(data.observationLotBlocks[0].companies[0].observations.find((o) => ids[o.id] === "access")!.text).toBe("Accès chantier à sécuriser\nBarrières manquantes");
    expect(data.criticalObservations.map((o) => [ids[o.id], o.lotTitle, o.companyTitle])).toEqual([
      ["access", "Généralités", ""],
      ["footing", "Lot 02 - Gros œuvre", "Bâtir SA"],
      ["elsewhere", "Lot 07 - Électricité", "Entreprise non renseignée"],
    ]);

    await settingsRepository.update("default", { pdfShowReportedObservations: false });
    const without = await buildMeetingReportData(f.meeting.id, { target: "summary" });
    expect(without.observationLotBlocks[5].companies[0].observations.map((o) => ids[o.id])).toEqual(["noStatus"]);
  });

  it("shrinks every included photo to its box, embeds it as a JPEG data URL, and leaves out a photo that fails twice", async () => {
    f = await makeMeetingFixture(env);
    const calls = recordShrinks();
    const data = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(data.generalPhotos.map((p) => [p.id, p.caption, p.imageType])).toEqual([[f.photos.general.id, "Vue <générale>", "jpg"]]);
    const footing = data.observationLotBlocks[3].companies[0].observations[1];
    expect(footing.photos.map((p) => [p.id, p.caption, p.reportDisplaySize])).toEqual([
      [f.photos.structure.id, "Bâtir SA", null],
      [f.photos.annotated.id, "Détail", "large"],
    ]);
    expect(data.criticalObservations[1].photos).toEqual(footing.photos);
    expect(footing.photos[1].annotations!.shapes[0]).toMatchObject({ type: "circle", label: "Fissure" });
    // 4 per page and medium by default: the three-per-row cell, 415 px wide.
    expect(pixelSize(data.generalPhotos[0].sourceUri)).toBe("415x311");
    expect(pixelSize(footing.photos[0].sourceUri)).toBe("415x311");
    expect(pixelSize(footing.photos[1].sourceUri)).toBe("413x550");
    for (const image of [data.generalPhotos[0], ...footing.photos]) {
      expect(image.sourceUri.startsWith(`${env.root}/cache/pdf-images/`)).toBe(true);
      expect(image.imageDataUrl).toBe(`data:image/jpeg;base64,${image.base64}`);
      expect(atob(image.base64.slice(0, 4)).charCodeAt(0)).toBe(0xff);
    }
    const broken = calls.filter((c) => String(c.sourcePath).endsWith("broken.jpg"));
    expect(broken.map((c) => [c.maxWidth, c.maxHeight, c.quality])).toEqual([
      [415, 438, 70],
      [480, 480, 62],
    ]);
    expect(calls).toHaveLength(5);
    expect(calls.every((c) => String(c.outputPath).startsWith(`${env.root}/cache/pdf-images/`))).toBe(true);
  });

  it("retries a failed shrink once at 480 x 480 and keeps the image when the retry works", async () => {
    f = await makeMeetingFixture(env);
    const calls = recordShrinks((args) => String(args.sourcePath).endsWith("a.jpg") && args.maxWidth !== 480);
    const data = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(data.generalPhotos).toHaveLength(1);
    expect(pixelSize(data.generalPhotos[0].sourceUri)).toBe("480x360");
    expect(calls.filter((c) => String(c.sourcePath).endsWith("a.jpg")).map((c) => c.maxWidth)).toEqual([415, 480]);
  });

  it("keeps the shrunk copies for the next build, and shrinks again a source that changed", async () => {
    f = await makeMeetingFixture(env);
    const recorded = recordShrinks();
    // The unreadable photo is tried again at each build: a failure is not kept.
    const calls = { get all() { return recorded.filter((c) => !String(c.sourcePath).endsWith("broken.jpg")); } };
    const first = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    const made = calls.all.length;
    expect(made).toBeGreaterThan(0);

    const second = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(calls.all).toHaveLength(made);
    expect(second.generalPhotos.map((p) => [p.sourceUri, p.base64])).toEqual(first.generalPhotos.map((p) => [p.sourceUri, p.base64]));
    expect(second.generalPhotos[0].sourceUri).toMatch(new RegExp(`^${env.root}/cache/pdf-images/[0-9a-f]{64}\\.jpg$`));

    // A kept copy found empty (a write cut short) is made again rather than embedded empty.
    writeFileSync(second.generalPhotos[0].sourceUri, "");
    const refilled = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(calls.all.slice(made).map((c) => String(c.sourcePath).endsWith("a.jpg"))).toEqual([true]);
    expect(refilled.generalPhotos[0].base64).toBe(first.generalPhotos[0].base64);
    const remade = calls.all.length;

    // The general photo's file replaced by a taller picture: only it is shrunk again, to its new shape.
    writeAccountImage(env, `photos/meetings/${f.meeting.id}/a.jpg`, 900, 1200, "xc:red");
    const third = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(calls.all.slice(remade).map((c) => String(c.sourcePath).endsWith("a.jpg"))).toEqual([true]);
    expect(third.generalPhotos[0].sourceUri).not.toBe(first.generalPhotos[0].sourceUri);
    expect(pixelSize(third.generalPhotos[0].sourceUri)).toBe("329x438");
    expect(pixelSize(first.generalPhotos[0].sourceUri)).toBe("415x311");
  });

  it("shrinks a file named by two photos of one build once, and leaves only whole copies in the cache", async () => {
    f = await makeMeetingFixture(env);
    const shared = f.photos.general.localUri;
    const again = await photosRepository.create({ projectId: f.project.id, meetingId: f.meeting.id, localUri: shared, fileName: "a.jpg", caption: "Encore", isIncludedInReport: true });
    const calls = recordShrinks();
    const data = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(data.generalPhotos.map((p) => [p.id, p.caption])).toEqual([
      [f.photos.general.id, "Vue <générale>"],
      [again.id, "Encore"],
    ]);
    expect(data.generalPhotos[1].base64).toBe(data.generalPhotos[0].base64);
    expect(calls.filter((c) => c.sourcePath === shared)).toHaveLength(1);
    expect(readdirSync(`${env.root}/cache/pdf-images`).every((name) => /^[0-9a-f]{64}\.jpg$/.test(name))).toBe(true);
  });

  it("embeds the header logo and the cover in their own boxes, and leaves out what is missing or outside the account", async () => {
    f = await makeMeetingFixture(env);
    const logo = writeAccountImage(env, "settings/branding/pdf-header-logo-1.png", 1000, 300);
    await settingsRepository.update("default", { pdfHeaderLogoUri: logo, pdfShowPhotos: false });
    await projectsRepository.update(f.project.id, { coverPhotoUri: `${env.root}/covers/missing.jpg` });
    const pdf = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(pixelSize(pdf.pdfHeaderLogoEmbed!.sourceUri)).toBe("400x120");
    expect(pdf.pdfHeaderLogoEmbed).toMatchObject({ id: "pdf-header-logo", caption: "Logo", imageType: "jpg" });
    expect(pdf.projectCoverPhotoEmbed).toBeNull();
    expect(pdf.generalPhotos).toEqual([]);
    expect(pdf.observationLotBlocks.flatMap((b) => b.companies.flatMap((c) => c.observations.flatMap((o) => o.photos)))).toEqual([]);

    // A Word model embeds the stored file itself; a path outside the account folder is never read.
    await projectsRepository.update(f.project.id, { coverPhotoUri: "/etc/hostname" });
    const docx = await buildMeetingReportData(f.meeting.id, { target: "docx" });
    expect(docx.pdfHeaderLogoEmbed).toMatchObject({ sourceUri: logo, imageType: "png" });
    expect(docx.pdfHeaderLogoEmbed!.imageDataUrl.startsWith("data:image/png;base64,iVBOR")).toBe(true);
    expect(docx.projectCoverPhotoEmbed).toBeNull();

    // A path written on another machine is found in this account's folder.
    const cover = writeAccountImage(env, "covers/c.jpg", 1800, 1300);
    await projectsRepository.update(f.project.id, { coverPhotoUri: `/home/autre/.local/share/fr.corvalinde.desktop/accounts/u7/covers/c.jpg` });
    const moved = await buildMeetingReportData(f.meeting.id, { target: "pdf" });
    expect(moved.projectCoverPhotoEmbed).toMatchObject({ id: "project-cover", caption: "Photo du chantier" });
    expect(pixelSize(moved.projectCoverPhotoEmbed!.sourceUri)).toBe("900x650");
    expect(cover.startsWith(env.root)).toBe(true);
  });

  it("fails for a missing meeting or project", async () => {
    f = await makeMeetingFixture(env);
    await expect(buildMeetingReportData("nope")).rejects.toThrow("Reunion introuvable");
    await projectsRepository.softDelete(f.project.id);
    await expect(buildMeetingReportData(f.meeting.id)).rejects.toThrow("Chantier introuvable");
  });
});
