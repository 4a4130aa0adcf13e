// The reads of the project, company and home pages stay bounded on a large
// account: no subquery reads a whole table again for each row it is asked about.

import { describe, expect, it } from "vitest";
import { correlatedScans, queryPlan, recordingSelects } from "../testing/queryPlans";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../testing/repoTestEnv";
import { companiesRepository } from "./companiesRepository";
import { observationsRepository } from "./observationsRepository";
import { photosRepository } from "./photosRepository";

type ObservationsReads = ReturnType<typeof observationsRepository.using>;
type CompaniesReads = ReturnType<typeof companiesRepository.using>;
type PhotosReads = ReturnType<typeof photosRepository.using>;

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

describe("query plans", () => {
  it.each([
    ["open observations of a project", (h: ObservationsReads) => h.findOpenByProjectId(t.projectId)],
    ["open observations of a company", (h: ObservationsReads) => h.findOpenByCompanyId("c1")],
  ])("%s: each open observation's carried copies are looked for by index", async (_, read) => {
    const { handle, queries } = recordingSelects(t.env.db);
    await read(observationsRepository.using(handle));
    expect(queries.length).toBeGreaterThan(0);
    for (const query of queries) expect(correlatedScans(await queryPlan(t.env.db, query))).toEqual([]);
  });

  it.each([
    ["companies holding a lot", (h: CompaniesReads) => h.findWithLotAssignments()],
    ["their count", (h: CompaniesReads) => h.countWithLotAssignments()],
    ["participants of a project", (h: CompaniesReads) => h.findParticipantsByProjectId(t.projectId)],
  ])("%s: the lots are not read again for each company", async (_, read) => {
    const { handle, queries } = recordingSelects(t.env.db);
    await read(companiesRepository.using(handle));
    for (const query of queries) expect(correlatedScans(await queryPlan(t.env.db, query))).toEqual([]);
  });

  it.each([
    ["photos of an observation", (h: PhotosReads) => h.findByObservationId("o1")],
    ["general photos of a meeting", (h: PhotosReads) => h.findByMeetingGeneral(t.meetingId)],
  ])("%s are read within the project, by index", async (_, read) => {
    const { handle, queries } = recordingSelects(t.env.db);
    await read(photosRepository.using(handle));
    const photoQueries = queries.filter((query) => /FROM photos/.test(query.sql));
    expect(photoQueries).toHaveLength(1);
    expect((await queryPlan(t.env.db, photoQueries[0])).map((row) => row.detail).filter((detail) => /^SCAN /.test(detail))).toEqual([]);
  });
});
