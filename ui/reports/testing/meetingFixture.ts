// A site meeting with everything a report shows, written through the real
// repositories of a repository test env: owner, project management and
// enterprise lots and companies, duplicate attendance rows, observations of
// every status, subcategories, and photo files made by ImageMagick.

import { execFileSync } from "node:child_process";
import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import { meetingAttendeesRepository } from "../../data/repositories/meetingAttendeesRepository";
import { meetingsRepository, type Meeting } from "../../data/repositories/meetingsRepository";
import { observationSubcategoriesRepository } from "../../data/repositories/observationSubcategoriesRepository";
import { observationsRepository, type ObservationInput } from "../../data/repositories/observationsRepository";
import { photosRepository, type Photo, type PhotoInput } from "../../data/repositories/photosRepository";
import { projectsRepository, type Project } from "../../data/repositories/projectsRepository";
import { projectInput } from "../../data/testing/repoFixtures";
import type { RepoTestEnv } from "../../data/testing/repoTestEnv";

/** Writes a picture at the account-relative path with ImageMagick (e.g. the fill "gradient:#1d4ed8-#f59e0b"); gives its absolute path. */
export function writeAccountImage(env: RepoTestEnv, relative: string, width: number, height: number, fill = "gradient:#1d4ed8-#f59e0b"): string {
  const path = env.writeAccountFile(relative, "");
  execFileSync("convert", ["-size", `${width}x${height}`, fill, path]);
  return path;
}

export interface MeetingFixture {
  project: Project;
  meeting: Meeting;
  companies: Record<"owner" | "architect" | "pilot" | "builder" | "painter" | "electrician" | "outsider", Company>;
  lots: Record<"owner" | "architect" | "structure" | "electricity" | "painting", Lot>;
  observationIds: Record<string, string>;
  photos: Record<"general" | "broken" | "structure" | "annotated" | "excluded", Photo>;
}

type CompanyFields = Partial<Omit<Company, "id" | "createdAt" | "updatedAt" | "deletedAt">>;

const company = (name: string, projectId: string | null, fields: CompanyFields = {}) =>
  companiesRepository.create({
    projectId,
    name,
    trade: null,
    contactName: null,
    email: null,
    phone: null,
    address: null,
    postalCode: null,
    city: null,
    notes: null,
    isActive: true,
    ...fields,
  });

/** The meeting n°7 of "Résidence Les Érables", held on 2024-05-03. */
export async function makeMeetingFixture(env: RepoTestEnv): Promise<MeetingFixture> {
  const project = await projectsRepository.create(
    projectInput({ name: "Résidence Les Érables", description: "Réhabilitation de 40 logements", address: "12 rue des Lilas", postalCode: "69003", city: "Lyon", clientName: "OPAC du Rhône", projectManager: "Cabinet Martin" }),
  );
  const p = project.id;
  const companies = {
    owner: await company("OPAC du Rhône", null, { contactName: "Mme Roux" }),
    architect: await company("Atelier Archi", null, { trade: "Architecte", contactName: "M. Lenoir", email: "lenoir@archi.fr", address: "3 quai Rambaud", postalCode: "69002", city: "Lyon" }),
    pilot: await company("Bureau Pilotage", p, { trade: "OPC pilotage", phone: "04 72 00 00 01" }),
    builder: await company("Bâtir SA", null, { trade: "Maçonnerie", contactName: "  ", phone: "06 11 22 33 44", email: "contact@batir.fr" }),
    painter: await company("Couleurs & Fils", null, { trade: "Peinture" }),
    electrician: await company("Élec <Pro>", null, {}),
    outsider: await company("Hors Projet", null, {}),
  };
  const lot = (number: string | null, name: string, companyId: string | null, displayOrder: number) => lotsRepository.create({ projectId: p, companyId, number, name, displayOrder });
  const lots = {
    // The built-in catalogue files the owner entry under category moe.
    owner: await lot("MOA", "Maître d'ouvrage", companies.owner.id, 0),
    architect: await lot("MOE", "Architecte", companies.architect.id, 1),
    structure: await lot("02", "Gros œuvre", companies.builder.id, 2),
    electricity: await lot("07", "Électricité", companies.electrician.id, 3),
    painting: await lot("10", "Peinture", companies.painter.id, 4),
  };
  const meeting = await meetingsRepository.create({ projectId: p, number: 7, title: "  ", meetingDate: "2024-05-03", nextMeetingDate: "2024-05-10", nextMeetingTime: "14:30", status: "draft" });
  const m = meeting.id;

  // A second row for the builder, without company, with the company's name: one participant in the end.
  await meetingAttendeesRepository.create({ meetingId: m, name: "BATIR SA", role: "Chef de chantier", presenceStatus: "absent", currentMeetingConvocation: "summoned" });
  await meetingAttendeesRepository.create({ meetingId: m, name: "M. Dupont", role: "Coordonnateur SPS", email: "", presenceStatus: "excused", currentMeetingConvocation: "not_summoned", nextMeetingConvocation: "summoned" });

  const foundations = await observationSubcategoriesRepository.create({ projectId: p, lotId: lots.structure.id, name: "Fondations", displayOrder: 0 });
  const walls = await observationSubcategoriesRepository.create({ projectId: p, lotId: lots.structure.id, name: "Murs", displayOrder: 1 });

  const observationIds: Record<string, string> = {};
  const observe = async (key: string, over: Partial<ObservationInput>) => {
    observationIds[key] = (await observationsRepository.create({ projectId: p, meetingId: m, rawText: key, status: "todo", priority: "normal", isIncludedInReport: true, ...over })).id;
  };
  await observe("access", { rawText: "Accès chantier à sécuriser\nBarrières manquantes", priority: "urgent" });
  await observe("walls", { lotId: lots.structure.id, companyId: companies.builder.id, subcategoryId: walls.id, rawText: "Enduit à reprendre", status: "to_rework" });
  await observe("footing", { lotId: lots.structure.id, companyId: companies.builder.id, subcategoryId: foundations.id, formattedText: "Semelle <S3> fissurée & à purger", status: "in_progress", priority: "blocking", dueDate: "2024-05-20" });
  await observe("done", { lotId: lots.structure.id, companyId: companies.builder.id, rawText: "Réservations posées", status: "done", pdfStrikethrough: true });
  await observe("reported", { lotId: lots.painting.id, companyId: companies.painter.id, rawText: "Teintes à valider", status: "reported" });
  await observe("cancelled", { lotId: lots.structure.id, companyId: companies.builder.id, status: "cancelled" });
  await observe("excluded", { lotId: lots.painting.id, isIncludedInReport: false });
  await observe("blank", { lotId: lots.structure.id, rawText: "  ", formattedText: " " });
  await observe("elsewhere", { lotId: lots.electricity.id, companyId: companies.outsider.id, rawText: "Tableau non étiqueté", priority: "last_warning" });
  await observe("noStatus", { lotId: lots.painting.id, companyId: companies.painter.id, rawText: "Sans statut", status: "none", priority: "urgent" });
  await observe("architect", { lotId: lots.architect.id, companyId: companies.architect.id, rawText: "Plans d'exécution à diffuser" });
  await observe("ownerLot", { lotId: lots.owner.id, rawText: "Avenant à signer", status: "todo" });
  const gone = await lot("99", "Lot supprimé", null, 9);
  await lotsRepository.softDelete(gone.id);
  await observe("orphan", { lotId: gone.id, rawText: "Lot disparu" });

  const photo = (input: Omit<PhotoInput, "projectId" | "isIncludedInReport"> & { isIncludedInReport?: boolean }) => photosRepository.create({ projectId: p, isIncludedInReport: true, ...input });
  const photos = {
    general: await photo({ meetingId: m, localUri: writeAccountImage(env, `photos/meetings/${m}/a.jpg`, 1200, 900), fileName: "a.jpg", caption: "Vue <générale>" }),
    broken: await photo({ meetingId: m, localUri: env.writeAccountFile(`photos/meetings/${m}/broken.jpg`, "not a picture"), fileName: "broken.jpg" }),
    structure: await photo({ meetingId: m, observationId: observationIds.footing, localUri: writeAccountImage(env, `photos/observations/${observationIds.footing}/s.png`, 800, 600, "gradient:#dc2626-#fde68a"), fileName: "s.png" }),
    annotated: await photo({
      meetingId: m,
      observationId: observationIds.footing,
      localUri: writeAccountImage(env, `photos/observations/${observationIds.footing}/b.jpg`, 600, 800),
      fileName: "b.jpg",
      caption: "Détail",
      annotationsJson: JSON.stringify({ version: 1, shapes: [{ id: "1", type: "circle", cx: 0.5, cy: 0.5, r: 0.2, label: "Fissure" }] }),
      reportDisplaySize: "large",
    }),
    excluded: await photo({ meetingId: m, observationId: observationIds.access, localUri: writeAccountImage(env, `photos/observations/${observationIds.access}/x.jpg`, 100, 100), fileName: "x.jpg", isIncludedInReport: false }),
  };
  env.mutations.length = 0;
  return { project, meeting, companies, lots, observationIds, photos };
}
