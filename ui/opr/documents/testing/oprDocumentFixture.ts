// An inspection session to make documents of: a project with accents, two
// companies (one whose name needs escaping), participants of every
// category, reservations in every state the documents sort on, with before
// and after photos (PNG, JPEG, WebP, one unreadable) and control events
// dated after the reservations' creation.

import type { OprSession } from "../../../data/repositories/opr/oprRecords";
import { oprObservationsRepository } from "../../../data/repositories/opr/oprObservationsRepository";
import { oprMediaRepository, oprParticipantsRepository, oprSessionsRepository } from "../../../data/repositories/opr/oprRepository";
import type { Project } from "../../../data/repositories/projectsRepository";
import { settingsRepository } from "../../../data/repositories/settingsRepository";
import { makeCompany, makeProject } from "../../../data/testing/repoFixtures";
import type { RepoTestEnv } from "../../../data/testing/repoTestEnv";
import { writeAccountImage } from "../../../reports/testing/meetingFixture";
import { createOprSession } from "../../sessionService";

export interface FixtureCompany {
  id: string;
  name: string;
}

export interface OprDocumentFixture {
  project: Project;
  session: OprSession;
  builder: FixtureCompany;
  painter: FixtureCompany;
  /** Reservation ids by role. */
  reservations: Record<"crack" | "lifted" | "rework" | "cancelled" | "orphan", string>;
  /** Photo paths by role. */
  photos: Record<"before" | "after" | "broken" | "webp", string>;
  logo: string;
}

export async function makeOprDocumentFixture(env: RepoTestEnv): Promise<OprDocumentFixture> {
  const project = await makeProject({ name: "Résidence Les Érables", reference: "MARCHE-12", address: "12 rue des Lilas", postalCode: "69003", city: "Lyon", projectOwner: null, clientName: "SCI Lilas", projectManager: "Atelier Nord" });
  const created = await createOprSession({ projectId: project.id, inspectionScope: "Bâtiment A" });
  const session = (await oprSessionsRepository.update(created.id, {
    scheduledAt: "2026-12-14",
    workState: "Achevés",
    testsState: "Essais faits",
    doeState: null,
    cleaningState: "  ",
    siteClearanceState: "En cours",
    receptionProposal: "with_reservations",
    proposedCompletionAt: "2027-01-15",
  }))!;
  const builderCompany = await makeCompany("Bâtiment & Fils", project.id);
  const painterCompany = await makeCompany("L'Atelier <Peinture>", project.id);
  const BUILDER = { id: builderCompany.id, name: "Bâtiment & Fils" };
  const PAINTER = { id: painterCompany.id, name: "L'Atelier <Peinture>" };
  const participant = (over: Record<string, unknown>) => oprParticipantsRepository.create({ sessionId: session.id, companyId: null, role: null, email: null, attendanceStatus: "present", representedBy: null, ...over } as never);
  await participant({ category: "moa", name: "Mme Durand", companyNameSnapshot: "SCI Lilas" });
  await participant({ category: "moe", name: "M. Martin", role: "Architecte", attendanceStatus: "represented", representedBy: "Mlle Roux" });
  await participant({ category: "enterprise", name: "Paul Maçon", companyId: BUILDER.id, companyNameSnapshot: BUILDER.name, role: "Chef de chantier" });
  await participant({ category: "enterprise", name: "Luc Peintre", companyId: PAINTER.id, companyNameSnapshot: PAINTER.name, attendanceStatus: "absent" });

  const reservation = async (sequence: number, over: Record<string, unknown>) =>
    (await oprObservationsRepository.create({ sessionId: session.id, sequence, nature: "defect", title: `Réserve ${sequence}`, ...over } as never)).id;
  const builder = { companyId: BUILDER.id, companyNameSnapshot: BUILDER.name };
  const painter = { companyId: PAINTER.id, companyNameSnapshot: PAINTER.name };
  const reservations = {
    crack: await reservation(1, { ...builder, findingText: "Fissure <S3> & joint", lotLabelSnapshot: "Gros œuvre", locationFreeText: "Hall", dueAt: "2027-01-10", requiredCorrectionText: "Reprendre l’enduit" }),
    lifted: await reservation(2, { ...builder, publicReference: "RES-2", findingText: "Plinthe décollée", requiredCorrectionText: "Recoller la plinthe", lotLabelSnapshot: "Menuiserie" }),
    rework: await reservation(12, { ...painter, findingText: "Teinte non conforme", enterpriseResponse: "Reprise faite", requiredCorrectionText: "Repeindre" }),
    cancelled: await reservation(4, { ...painter, findingText: "Trace au plafond" }),
    orphan: await reservation(5, { findingText: "Grille manquante" }),
  };
  const move = (id: string, toStatus: string, over: Record<string, unknown> = {}) => oprObservationsRepository.transitionStatus(id, { toStatus, ...over } as never);
  for (const id of [reservations.lifted, reservations.rework]) {
    await move(id, "correction_declared", { occurredAt: "2030-01-15T09:00:00.000Z" });
    await move(id, "to_check", { occurredAt: "2030-01-16T09:00:00.000Z", controllerName: "M. Martin", comment: "À revoir" });
  }
  await move(reservations.lifted, "lifted", { occurredAt: "2030-01-17T10:30:00.000Z", controllerName: "M. Martin", comment: "Conforme" });
  await move(reservations.rework, "insufficient_rework", { occurredAt: "2030-01-18T10:30:00.000Z", comment: "Teinte encore différente" });
  await move(reservations.cancelled, "cancelled", { comment: "Doublon" });

  const folder = `opr/projects/${project.id}/sessions/${session.id}/photos`;
  const photos = {
    before: writeAccountImage(env, `${folder}/before.png`, 800, 600, "gradient:#dc2626-#fde68a"),
    after: writeAccountImage(env, `${folder}/after.jpg`, 600, 800),
    broken: `${env.root}/${folder}/gone.jpg`,
    webp: writeAccountImage(env, `${folder}/after.webp`, 640, 480, "gradient:#16a34a-#dbeafe"),
  };
  const media = (observationId: string, usage: string, localUri: string, caption: string | null) =>
    oprMediaRepository.create({ sessionId: session.id, observationId, usage, localUri, fileName: localUri.split("/").pop()!, caption } as never);
  await media(reservations.crack, "before", photos.before, "Vue <du> hall");
  await media(reservations.crack, "after", photos.after, null);
  await media(reservations.crack, "after", photos.broken, "Perdue");
  await media(reservations.crack, "other", photos.after, "Jamais montrée");
  await media(reservations.lifted, "after", photos.webp, "Reprise");

  const logo = writeAccountImage(env, "branding/logo.png", 200, 200, "gradient:#173f5f-#79a9c7");
  await settingsRepository.update("default", { pdfHeaderLogoUri: logo });
  env.mutations.length = 0;
  return { project, session, builder: BUILDER, painter: PAINTER, reservations, photos, logo };
}
