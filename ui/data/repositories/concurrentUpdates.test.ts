import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../db/dbAdapter";
import { withTransaction } from "../db/transaction";
import { makeCompany, makeMeeting, makeObservation } from "../testing/repoFixtures";
import { useProjectEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { companiesRepository } from "./companiesRepository";
import { lotsRepository } from "./lotsRepository";
import { meetingAttendeesRepository } from "./meetingAttendeesRepository";
import { meetingsRepository } from "./meetingsRepository";
import { observationsRepository } from "./observationsRepository";
import { observationSubcategoriesRepository } from "./observationSubcategoriesRepository";
import { photosRepository } from "./photosRepository";
import { projectsRepository } from "./projectsRepository";
import { reportsRepository } from "./reportsRepository";
import { settingsRepository } from "./settingsRepository";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

/** One repository's case: a row to change, two changes of different fields, and what the row must show after both. */
interface UpdateCase {
  /** Creates the row and gives its id. */
  create(): Promise<string>;
  /** Runs the two changes at once on the handle (the shared one when none). */
  updateBoth(id: string, db?: DbAdapter): Promise<unknown>;
  /** The row as read back afterwards. */
  read(id: string): Promise<unknown>;
  expected: Record<string, unknown>;
}

/** `repo.update(id, a)` and `repo.update(id, b)` started together, on `db` when given. */
function both<P>(repo: { update(id: string, patch: P): Promise<unknown>; using(db: DbAdapter): { update(id: string, patch: P): Promise<unknown> } }, a: P, b: P) {
  return (id: string, db?: DbAdapter) => {
    const target = db ? repo.using(db) : repo;
    return Promise.all([target.update(id, a), target.update(id, b)]);
  };
}

const meeting = () => makeMeeting(projectId, 1, "2026-01-05");

const CASES: Record<string, UpdateCase> = {
  project: {
    create: async () => projectId,
    updateBoth: both(projectsRepository, { city: "Lyon" }, { name: "Collège Jean Moulin" }),
    read: (id) => projectsRepository.findById(id),
    expected: { city: "Lyon", name: "Collège Jean Moulin" },
  },
  company: {
    create: async () => (await makeCompany("Maçonnerie Durand", projectId)).id,
    updateBoth: both(companiesRepository, { email: "contact@durand.fr" }, { phone: "0102030405" }),
    read: (id) => companiesRepository.findById(id),
    expected: { email: "contact@durand.fr", phone: "0102030405" },
  },
  lot: {
    create: async () => (await lotsRepository.create({ projectId, number: "02", name: "Gros œuvre", displayOrder: 0 })).id,
    updateBoth: both(lotsRepository, { name: "Gros œuvre – maçonnerie" }, { color: "#aa0000" }),
    read: (id) => lotsRepository.findById(id),
    expected: { name: "Gros œuvre – maçonnerie", color: "#aa0000" },
  },
  meeting: {
    create: async () => (await meeting()).id,
    updateBoth: both(meetingsRepository, { title: "Réunion de lancement" }, { status: "validated" as const }),
    read: (id) => meetingsRepository.findById(id),
    expected: { title: "Réunion de lancement", status: "validated" },
  },
  attendee: {
    create: async () =>
      (await meetingAttendeesRepository.create({ meetingId: (await meeting()).id, name: "M. Martin", presenceStatus: "present", currentMeetingConvocation: "summoned" })).id,
    updateBoth: both(meetingAttendeesRepository, { role: "Conducteur de travaux" }, { presenceStatus: "excused" as const }),
    read: (id) => meetingAttendeesRepository.findById(id),
    expected: { role: "Conducteur de travaux", presenceStatus: "excused" },
  },
  observation: {
    create: async () => (await makeObservation(projectId, (await meeting()).id, { rawText: "Ancien texte" })).id,
    updateBoth: both(observationsRepository, { rawText: "Reprendre l'enduit du pignon" }, { status: "in_progress" as const }),
    read: (id) => observationsRepository.findById(id),
    expected: { rawText: "Reprendre l'enduit du pignon", status: "in_progress" },
  },
  photo: {
    create: async () => (await photosRepository.create({ projectId, localUri: `${env.root}/photos/a.jpg`, fileName: "a.jpg", isIncludedInReport: true })).id,
    updateBoth: both(photosRepository, { caption: "Façade nord" }, { isIncludedInReport: false }),
    read: (id) => photosRepository.findById(id),
    expected: { caption: "Façade nord", isIncludedInReport: false },
  },
  report: {
    create: async () =>
      (
        await reportsRepository.create({
          projectId,
          meetingId: (await meeting()).id,
          number: 1,
          title: "CR 1",
          localPdfUri: `${env.root}/reports/cr1.pdf`,
          fileName: "cr1.pdf",
          generatedAt: "2026-01-05T10:00:00.000Z",
        })
      ).id,
    updateBoth: both(reportsRepository, { title: "CR n°1" }, { sentAt: "2026-01-06T08:00:00.000Z" }),
    read: (id) => reportsRepository.findById(id),
    expected: { title: "CR n°1", sentAt: "2026-01-06T08:00:00.000Z" },
  },
  subcategory: {
    create: async () => (await observationSubcategoriesRepository.create({ projectId, name: "Façades" })).id,
    updateBoth: both(observationSubcategoriesRepository, { name: "Façades et pignons" }, { displayOrder: 4 }),
    read: (id) => observationSubcategoriesRepository.findById(id),
    expected: { name: "Façades et pignons", displayOrder: 4 },
  },
  settings: {
    create: async () => (await settingsRepository.create()).id,
    updateBoth: both(settingsRepository, { mailDefaultTo: ["a@b.fr"] }, { pdfPhotosPerPage: 2 }),
    read: (id) => settingsRepository.findById(id),
    expected: { mailDefaultTo: ["a@b.fr"], pdfPhotosPerPage: 2 },
  },
  "catalogue lot": {
    create: async () => (await lotsRepository.createCatalogLot("90", "Signalétique", "chantier", 90)).id,
    updateBoth: (id, db) => {
      const repo = db ? lotsRepository.using(db) : lotsRepository;
      return Promise.all([repo.updateCatalogLot(id, { name: "Signalétique intérieure" }), repo.updateCatalogLot(id, { displayOrder: 91 })]);
    },
    read: async (id) => (await lotsRepository.findAllCatalogLots()).find((entry) => entry.id === id),
    expected: { name: "Signalétique intérieure", displayOrder: 91 },
  },
};

describe("two updates of one row started together keep both changes", () => {
  it.each(Object.keys(CASES))("%s, on the shared handle", async (name) => {
    const c = CASES[name];
    const id = await c.create();
    await c.updateBoth(id);
    expect(await c.read(id)).toMatchObject(c.expected);
  });

  it.each(Object.keys(CASES))("%s, through one transaction's handle", async (name) => {
    const c = CASES[name];
    const id = await c.create();
    await withTransaction(env.db, (tx) => c.updateBoth(id, tx));
    expect(await c.read(id)).toMatchObject(c.expected);
  });
});
