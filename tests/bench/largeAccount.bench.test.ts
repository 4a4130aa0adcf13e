// A large account beside a small one of the same shape (fifteen times
// smaller, see largeAccount.ts): what each page reads, timed on the
// harness's real SQL and file services, side by side with the load; then
// the plan of every read of the repositories on the large account, with
// the subqueries that would read a whole table again for each row. Prints
// figures; asserts nothing about time.
// Run: npx vitest run --config tests/bench/vitest.config.ts tests/bench/largeAccount.bench.test.ts

import { afterAll, describe, it } from "vitest";

import { companiesRepository } from "../../ui/data/repositories/companiesRepository";
import { lotsRepository } from "../../ui/data/repositories/lotsRepository";
import { meetingAttendeesRepository } from "../../ui/data/repositories/meetingAttendeesRepository";
import { meetingsRepository } from "../../ui/data/repositories/meetingsRepository";
import { observationSubcategoriesRepository } from "../../ui/data/repositories/observationSubcategoriesRepository";
import { observationsRepository } from "../../ui/data/repositories/observationsRepository";
import { oprObservationEventsRepository, oprObservationsRepository } from "../../ui/data/repositories/opr/oprObservationsRepository";
import { oprDocumentsRepository, oprLocationsRepository, oprMediaRepository, oprParticipantsRepository, oprSessionsRepository } from "../../ui/data/repositories/opr/oprRepository";
import { photosRepository } from "../../ui/data/repositories/photosRepository";
import { projectsRepository } from "../../ui/data/repositories/projectsRepository";
import { reportsRepository } from "../../ui/data/repositories/reportsRepository";
import { settingsRepository } from "../../ui/data/repositories/settingsRepository";
import type { DbAdapter } from "../../ui/data/db/dbAdapter";
import { correlatedScans, queryPlan, recordingSelects } from "../../ui/data/testing/queryPlans";
import { useRepoTestEnvPerTest, type RepoTestEnv, TEST_USER } from "../../ui/data/testing/repoTestEnv";
import { readProjectDetail } from "../../ui/pages/projects/useProjectDetail";
import { buildMediaLibrary } from "../../ui/sync/mediaLibrary";
import { seedAccount, type SeededAccount } from "./largeAccount.mjs";
import { Figure, loadAverage, ROUNDS } from "./rounds";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

/** What each page reads when it opens, with its target on the large account. */
const PAGES: Array<[string, string, (a: SeededAccount) => Promise<unknown>]> = [
  ["project detail", "< 500 ms and within 2x of small", (a) => Promise.all([readProjectDetail(a.projectId), photosRepository.findLatestPreviewByProjectIds([a.projectId])])],
  ["media library rows (build)", "first rows < 1.5 s in the page", () => buildMediaLibrary(TEST_USER)],
  ["home counts", "< 300 ms", () => Promise.all([projectsRepository.findAll(), meetingsRepository.countAll(), companiesRepository.countWithLotAssignments()])],
  ["company detail (busiest company)", "bounded", (a) => Promise.all([companiesRepository.findById(a.companyId), observationsRepository.findOpenByCompanyId(a.companyId), lotsRepository.findCatalogIdsForCompany(a.companyId)])],
  [
    "meeting page",
    "does not grow",
    (a) =>
      Promise.all([
        meetingsRepository.findById(a.meetingId),
        observationsRepository.findByMeetingId(a.meetingId),
        meetingAttendeesRepository.findByMeetingId(a.meetingId),
        photosRepository.findByMeetingGeneral(a.meetingId),
        reportsRepository.findByMeetingId(a.meetingId),
        lotsRepository.findByProjectId(a.projectId),
        companiesRepository.findParticipantsByProjectId(a.projectId),
        observationSubcategoriesRepository.findByProjectId(a.projectId),
      ]),
  ],
  ["companies directory", "does not grow with meetings", async () => {
    const companies = await companiesRepository.findGlobalAnnuaire();
    return lotsRepository.findCatalogIdsByCompanyIds(companies.map((c) => c.id));
  }],
  ["OPR session", "does not grow", (a) => Promise.all([oprSessionsRepository.findById(a.sessionId), oprObservationsRepository.findBySessionId(a.sessionId), oprLocationsRepository.findBySessionId(a.sessionId), oprParticipantsRepository.findBySessionId(a.sessionId)])],
  ["settings", "does not grow", () => settingsRepository.create()],
];

const figures = new Map<string, { small: Figure; large: Figure; target: string }>(
  PAGES.map(([label, target]) => [label, { small: new Figure(`${label} (small)`, "ms", target), large: new Figure(`${label} (large)`, "ms", target), target }]),
);
const seeded: Record<"small" | "large", string> = { small: "", large: "" };

async function measure(size: "small" | "large", scale: number): Promise<SeededAccount> {
  const start = performance.now();
  const account = await seedAccount((sql) => env.db.execAsync(sql), env.root, scale);
  await env.db.execAsync("PRAGMA wal_checkpoint(TRUNCATE);");
  seeded[size] = `${account.projects} projects, ${account.meetings} meetings, ${account.observations} observations, ${account.photos} photos (seeded in ${((performance.now() - start) / 1000).toFixed(1)} s)`;
  for (let round = 0; round < ROUNDS; round++) {
    for (const [label, , read] of PAGES) {
      const began = performance.now();
      await read(account);
      figures.get(label)![size].add(performance.now() - began);
    }
  }
  return account;
}

/** Every read of the repositories, as the pages call them, on the seeded account. */
function everyRead(db: DbAdapter, a: SeededAccount): Array<[string, () => Promise<unknown>]> {
  const projects = projectsRepository.using(db);
  const companies = companiesRepository.using(db);
  const lots = lotsRepository.using(db);
  const meetings = meetingsRepository.using(db);
  const attendees = meetingAttendeesRepository.using(db);
  const observations = observationsRepository.using(db);
  const subcategories = observationSubcategoriesRepository.using(db);
  const photos = photosRepository.using(db);
  const reports = reportsRepository.using(db);
  const settings = settingsRepository.using(db);
  const photo = `${a.projectId}-ph0`;
  const observation = `${a.meetingId}-o0`;
  return [
    ["projects.findAll", () => projects.findAll()],
    ["projects.findArchived", () => projects.findArchived()],
    ["projects.findById", () => projects.findById(a.projectId)],
    ["projects.findByIdIncludingArchived", () => projects.findByIdIncludingArchived(a.projectId)],
    ["projects.findLocalFileUrisForProject", () => projects.findLocalFileUrisForProject(a.projectId)],
    ["projects.listAllIds", () => projects.listAllIds()],
    ["companies.findAll", () => companies.findAll()],
    ["companies.findByProjectId", () => companies.findByProjectId(a.projectId)],
    ["companies.findParticipantsByProjectId", () => companies.findParticipantsByProjectId(a.projectId)],
    ["companies.findGlobalAnnuaire", () => companies.findGlobalAnnuaire()],
    ["companies.findWithLotAssignments", () => companies.findWithLotAssignments()],
    ["companies.countWithLotAssignments", () => companies.countWithLotAssignments()],
    ["companies.findById", () => companies.findById(a.companyId)],
    ["companies.findLotIds", () => companies.findLotIds(a.companyId)],
    ["lots.findAll", () => lots.findAll()],
    ["lots.findById", () => lots.findById(`${a.projectId}-l0`)],
    ["lots.findByProjectId", () => lots.findByProjectId(a.projectId)],
    ["lots.findAllCatalogLots", () => lots.findAllCatalogLots()],
    ["lots.findCatalogIdsForCompany", () => lots.findCatalogIdsForCompany(a.companyId)],
    ["meetings.findAll", () => meetings.findAll()],
    ["meetings.countAll", () => meetings.countAll()],
    ["meetings.findByProjectId", () => meetings.findByProjectId(a.projectId)],
    ["meetings.findLatestByProjectId", () => meetings.findLatestByProjectId(a.projectId)],
    ["meetings.findById", () => meetings.findById(a.meetingId)],
    ["meetings.findPreviousMeetingId", () => meetings.findPreviousMeetingId(a.meetingId)],
    ["attendees.findAll", () => attendees.findAll()],
    ["attendees.findByMeetingId", () => attendees.findByMeetingId(a.meetingId)],
    ["attendees.findById", () => attendees.findById(`${a.meetingId}-a0`)],
    ["observations.findAll", () => observations.findAll()],
    ["observations.findByMeetingId", () => observations.findByMeetingId(a.meetingId)],
    ["observations.findOpenByProjectId", () => observations.findOpenByProjectId(a.projectId)],
    ["observations.findOpenByCompanyId", () => observations.findOpenByCompanyId(a.companyId)],
    ["observations.findCarryForwardFromMeetingId", () => observations.findCarryForwardFromMeetingId(a.meetingId)],
    ["observations.findById", () => observations.findById(observation)],
    ["observations.findLastUsedLotIdForMeeting", () => observations.findLastUsedLotIdForMeeting(a.meetingId)],
    ["observations.nextObservationDisplayOrder", () => observations.nextObservationDisplayOrder(a.meetingId)],
    ["subcategories.findByProjectId", () => subcategories.findByProjectId(a.projectId)],
    ["subcategories.findByProjectAndLot", () => subcategories.findByProjectAndLot(a.projectId, `${a.projectId}-l0`)],
    ["photos.findAll", () => photos.findAll()],
    ["photos.findByObservationId", () => photos.findByObservationId(observation)],
    ["photos.findByMeetingGeneral", () => photos.findByMeetingGeneral(a.meetingId)],
    ["photos.findLatestPreviewByProjectIds", () => photos.findLatestPreviewByProjectIds([a.projectId, "p1"])],
    ["photos.findById", () => photos.findById(photo)],
    ["photos.findAwaitingCloudFileIds", () => photos.findAwaitingCloudFileIds([photo])],
    ["reports.findAll", () => reports.findAll()],
    ["reports.findByMeetingId", () => reports.findByMeetingId(`${a.projectId}-m1`)],
    ["reports.findLatestByMeetingId", () => reports.findLatestByMeetingId(`${a.projectId}-m1`)],
    ["settings.findAll", () => settings.findAll()],
    ["oprSessions.findByProjectId", () => oprSessionsRepository.using(db).findByProjectId(a.projectId)],
    ["oprSessions.findById", () => oprSessionsRepository.using(db).findById(a.sessionId)],
    ["oprObservations.findBySessionId", () => oprObservationsRepository.using(db).findBySessionId(a.sessionId)],
    ["oprObservations.findById", () => oprObservationsRepository.using(db).findById(`${a.sessionId}-r0`)],
    ["oprEvents.findByObservationId", () => oprObservationEventsRepository.using(db).findByObservationId(`${a.sessionId}-r0`)],
    ["oprLocations.findBySessionId", () => oprLocationsRepository.using(db).findBySessionId(a.sessionId)],
    ["oprParticipants.findBySessionId", () => oprParticipantsRepository.using(db).findBySessionId(a.sessionId)],
    ["oprDocuments.findBySessionId", () => oprDocumentsRepository.using(db).findBySessionId(a.sessionId)],
    ["oprMedia.findBySessionId", () => oprMediaRepository.using(db).findBySessionId(a.sessionId)],
  ];
}

/** Runs every read through a recording handle and prints its time, and each statement's full scans. */
async function auditPlans(account: SeededAccount): Promise<void> {
  const lines: string[] = [];
  const labels = everyRead(env.db, account).map(([label]) => label);
  for (const [index, label] of labels.entries()) {
    const { handle, queries } = recordingSelects(env.db);
    const began = performance.now();
    await everyRead(handle, account)[index][1]();
    const ms = performance.now() - began;
    const notes = new Set<string>();
    for (const query of queries) {
      const plan = await queryPlan(env.db, query);
      const correlated = correlatedScans(plan);
      for (const scan of correlated) notes.add(`CORRELATED ${scan}`);
      for (const row of plan) if (/^SCAN /.test(row.detail) && !correlated.includes(row.detail)) notes.add(row.detail);
    }
    lines.push(`  ${label.padEnd(44)} ${ms.toFixed(1).padStart(8)} ms  ${queries.length} statement(s)${notes.size ? `  [${[...notes].join("; ")}]` : ""}`);
  }
  console.info(`[bench] every repository read on the large account (full scans in brackets):\n${lines.join("\n")}`);
}

describe("a large account beside a small one", () => {
  it("times the pages on the small account", async () => {
    await measure("small", 1 / 15);
  }, 600_000);

  it("times the pages on the large account, then audits every read's plan", async () => {
    const account = await measure("large", 1);
    await auditPlans(account);
  }, 1_200_000);

  afterAll(() => {
    const rows = [...figures].map(([label, { small, large, target }]) => {
      const med = (f: Figure) => f.summary(1).match(/median ([\d.]+)/)?.[1] ?? "-";
      return `  ${label.padEnd(34)} small ${med(small).padStart(8)} ms   large ${med(large).padStart(8)} ms   target: ${target}`;
    });
    console.info(
      [
        `[bench] pages of a small and a large account (median of ${ROUNDS} rounds; load now ${loadAverage().toFixed(1)})`,
        `  small: ${seeded.small}`,
        `  large: ${seeded.large}`,
        ...rows,
        ...[...figures.values()].flatMap(({ small, large }) => [`    ${small.summary(1)}`, `    ${large.summary(1)}`]),
      ].join("\n"),
    );
  });
});
