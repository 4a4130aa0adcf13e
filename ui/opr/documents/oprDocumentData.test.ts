import { describe, expect, it } from "vitest";
import { oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import { oprLocationsRepository, oprMediaRepository } from "../../data/repositories/opr/oprRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { makeProject } from "../../data/testing/repoFixtures";
import { createOprSession } from "../sessionService";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { buildOprDocumentData, embedOprImages } from "./oprDocumentData";
import { latestOprControlEvent, type OprDocumentRequest } from "./oprDocumentPlan";
import { makeOprDocumentFixture } from "./testing/oprDocumentFixture";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const request = (documentType: OprDocumentRequest["documentType"], company?: { id: string; name: string }): OprDocumentRequest =>
  company ? { documentType, scope: "company", companyId: company.id, companyName: company.name } : { documentType, scope: "global", companyId: null, companyName: null };

describe("the data of a document", () => {
  it("assembles the project, session, participants and reservations of a global PV, reading only", async () => {
    const f = await makeOprDocumentFixture(env);
    const data = await buildOprDocumentData(f.session.id, request("pv_opr"));
    expect(env.mutations).toEqual([]);
    expect(data.project).toEqual({ id: f.project.id, name: "Résidence Les Érables", reference: "MARCHE-12", address: "12 rue des Lilas 69003 Lyon", projectOwner: "SCI Lilas", projectManager: "Atelier Nord" });
    expect(data.session).toMatchObject({ reference: f.session.reference, scheduledAt: "2026-12-14", inspectionScope: "Bâtiment A", receptionProposal: "Réception avec réserves", doeState: null, cleaningState: "  " });
    expect(data.logo).toEqual({ uri: f.logo, dataUri: null });
    expect(data.generatedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    // Participants by stored category, then name.
    expect(data.participants).toEqual([
      { name: "Luc Peintre", companyName: f.painter.name, role: null, attendance: "Absent", representedBy: null },
      { name: "Paul Maçon", companyName: f.builder.name, role: "Chef de chantier", attendance: "Présent", representedBy: null },
      { name: "Mme Durand", companyName: "SCI Lilas", role: null, attendance: "Présent", representedBy: null },
      { name: "M. Martin", companyName: null, role: "Architecte", attendance: "Représenté", representedBy: "Mlle Roux" },
    ]);
    // Every reservation but the cancelled one; the reference made from the sequence when there is none.
    expect(data.observations.map((o) => [o.reference, o.companyName, o.status])).toEqual([
      ["OPR-001", f.builder.name, "open"],
      ["RES-2", f.builder.name, "lifted"],
      ["OPR-005", null, "open"],
      ["OPR-012", f.painter.name, "insufficient_rework"],
    ]);
    const crack = data.observations[0];
    expect(crack).toMatchObject({ finding: "Fissure <S3> & joint", lotLabel: "Gros œuvre", location: "Hall", dueAt: "2027-01-10", correction: "Reprendre l’enduit", liftedAt: null });
    // Before and after photos only, in their order; the "other" one is never shown.
    expect(crack.media).toEqual([
      { usage: "before", uri: f.photos.before, caption: "Vue <du> hall", dataUri: null },
      { usage: "after", uri: f.photos.after, caption: null, dataUri: null },
      { usage: "after", uri: f.photos.broken, caption: "Perdue", dataUri: null },
    ]);
    const rework = data.observations[3];
    expect(rework.events.map((e) => e.type)).toEqual(["created", "correction_declared", "control_requested", "control_rejected"]);
    // The rejection has no controller name, yet it is the control event.
    expect(latestOprControlEvent(rework)).toMatchObject({ type: "control_rejected", controllerName: null, comment: "Teinte encore différente" });
  });

  it("holds a company's own reservations and participants, and the lifting PV its lifted and reworked ones", async () => {
    const f = await makeOprDocumentFixture(env);
    const builder = await buildOprDocumentData(f.session.id, request("pv_opr", f.builder));
    expect(builder).toMatchObject({ scope: "company", companyId: f.builder.id, companyName: f.builder.name });
    expect(builder.observations.map((o) => o.reference)).toEqual(["OPR-001", "RES-2"]);
    expect(builder.participants.map((p) => p.name)).toEqual(["Paul Maçon", "Mme Durand", "M. Martin"]);
    const lifting = await buildOprDocumentData(f.session.id, request("pv_reserve_lifting"));
    expect(lifting.observations.map((o) => o.reference)).toEqual(["RES-2", "OPR-012"]);
    expect(lifting.observations[0].liftedAt).toBe("2030-01-17T10:30:00.000Z");
  });

  it("fails for a deleted session and an archived project", async () => {
    const f = await makeOprDocumentFixture(env);
    await expect(buildOprDocumentData("absent", request("pv_opr"))).rejects.toThrow(new Error("Session OPR introuvable."));
    await env.db.runAsync("UPDATE projects SET deleted_at=? WHERE id=?;", ["2026-12-20T10:00:00.000Z", f.project.id]);
    await expect(buildOprDocumentData(f.session.id, request("pv_opr"))).rejects.toThrow(new Error("Chantier introuvable."));
  });

  it("embeds the logo and the photos as data addresses, leaving null what cannot be read; no logo without a logo path", async () => {
    const f = await makeOprDocumentFixture(env);
    const data = await buildOprDocumentData(f.session.id, request("pv_opr"));
    await embedOprImages(data);
    expect(data.logo!.dataUri).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
    const [before, after, broken] = data.observations[0].media;
    expect(before.dataUri).toMatch(/^data:image\/png;base64,/);
    expect(after.dataUri).toMatch(/^data:image\/jpeg;base64,\/9j\//);
    expect(broken.dataUri).toBeNull();
    // Stored as it is: the data address carries the file's own bytes.
    expect(Buffer.from(after.dataUri!.split(",")[1], "base64")).toEqual(Buffer.from(await env.files.readFile(f.photos.after)));

    await settingsRepository.update("default", { pdfHeaderLogoUri: `${env.root}/branding/absent.png` });
    const unreadable = await buildOprDocumentData(f.session.id, request("pv_opr"));
    await embedOprImages(unreadable);
    expect(unreadable.logo).toEqual({ uri: `${env.root}/branding/absent.png`, dataUri: null });
    await settingsRepository.update("default", { pdfHeaderLogoUri: null });
    expect((await buildOprDocumentData(f.session.id, request("pv_opr"))).logo).toBeNull();
  });

  it("takes each value from the first place that holds one, and names a picture's type by its path's ending", async () => {
    const project = await makeProject({ name: "Lilas", projectOwner: "Ville de Lyon", clientName: "SCI Lilas", address: null, postalCode: "", city: null });
    const session = await createOprSession({ projectId: project.id });
    const location = (name: string, path: string | null) => oprLocationsRepository.create({ sessionId: session.id, name, path } as never);
    const withPath = await location("Hall", "Bât A / Niveau 1 / Hall");
    const nameOnly = await location("Cave", null);
    const reservation = (sequence: number, over: Record<string, unknown>) => oprObservationsRepository.create({ sessionId: session.id, sequence, nature: "defect", title: `Titre ${sequence}`, ...over } as never);
    const cases: Array<[Record<string, unknown>, string | null, string]> = [
      [{ locationLabelSnapshot: "Niveau 2", locationFreeText: "Palier", locationId: withPath.id, findingText: "Constat", description: "Description" }, "Niveau 2", "Constat"],
      [{ locationLabelSnapshot: "", locationFreeText: "Palier", locationId: withPath.id, findingText: "", description: "Description" }, "Palier", "Description"],
      [{ locationId: withPath.id, description: "" }, "Bât A / Niveau 1 / Hall", "Titre 3"],
      [{ locationId: nameOnly.id }, "Cave", "Titre 4"],
      [{}, null, "Titre 5"],
    ];
    const ids: string[] = [];
    for (const [index, [over]] of cases.entries()) ids.push((await reservation(index + 1, over)).id);
    const photo = (relative: string) => oprMediaRepository.create({ sessionId: session.id, observationId: ids[0], usage: "before", localUri: env.writeAccountFile(relative, "octets"), fileName: relative } as never);
    for (const name of ["a.GIF", "b.Png", "c.webp", "d.gif.jpeg"]) await photo(`opr/${name}`);
    await settingsRepository.update("default", { pdfHeaderLogoUri: env.writeAccountFile("branding/logo.gif", "octets") });

    const data = await buildOprDocumentData(session.id, request("pv_opr"));
    expect(data.observations.map((o) => [o.location, o.finding])).toEqual(cases.map(([, location, finding]) => [location, finding]));
    // The owner before the client; an address of empty parts is none.
    expect(data.project).toMatchObject({ projectOwner: "Ville de Lyon", address: null });
    await embedOprImages(data);
    expect(data.observations[0].media.map((m) => m.dataUri!.split(";")[0])).toEqual(["data:image/gif", "data:image/png", "data:image/jpeg", "data:image/jpeg"]);
    // The logo is PNG or JPEG only.
    expect(data.logo!.dataUri!.split(";")[0]).toBe("data:image/jpeg");
  });
});
