// Merge of a first pull of 20,000 records (500 projects, 2,000 meetings,
// 10,000 observations, 7,500 photos) into an empty account database through
// the harness's real SQL service, as a new device receives an organisation's
// site data, in five rounds, each into a new database. Prints the figures
// with their medians and the load; asserts only that every record arrived.

import { afterAll, expect, it } from "vitest";
import { getDb } from "../../ui/data/account/accountDb";
import { useRepoTestEnvPerTest } from "../../ui/data/testing/repoTestEnv";
import type { CloudRecord, PullResponse } from "../../ui/sync/cloudRecords";
import { mergePullResponse } from "../../ui/sync/pullMerge";
import { withPullSession } from "../../ui/sync/pullSession";
import { Figure, ROUNDS } from "./rounds";

useRepoTestEnvPerTest(() => undefined);

const T = "2026-06-01T08:00:00.000Z";

function organisationPull(): PullResponse {
  const projects: CloudRecord[] = [];
  const meetings: CloudRecord[] = [];
  const observations: CloudRecord[] = [];
  const photos: CloudRecord[] = [];
  for (let p = 0; p < 500; p++) {
    projects.push({ id: `srv-p${p}`, localId: `p${p}`, version: 1, updatedAt: T, name: `Chantier ${p}`, city: "Lyon", status: "active", deletedAt: null });
    for (let m = 0; m < 4; m++) {
      const meeting = `m${p}-${m}`;
      meetings.push({ id: `srv-${meeting}`, localId: meeting, version: 1, updatedAt: T, projectLocalId: `p${p}`, number: m + 1, meetingDate: "2026-05-01", status: "validated", deletedAt: null });
      for (let o = 0; o < 5; o++) {
        const observation = `o${p}-${m}-${o}`;
        observations.push({ id: `srv-${observation}`, localId: observation, version: 1, updatedAt: T, projectLocalId: `p${p}`, meetingLocalId: meeting, lotLocalId: null, lotLabel: "", companyName: "", rawText: `Observation ${o} de la réunion ${m}`, status: "todo", priority: "normal", displayOrder: o, deletedAt: null });
        if (photos.length < 7_500) photos.push({ id: `srv-ph-${observation}`, localId: `ph-${observation}`, version: 1, updatedAt: T, projectLocalId: `p${p}`, meetingLocalId: meeting, observationLocalId: observation, fileName: `${observation}.jpg`, caption: null, isIncludedInReport: true, deletedAt: null });
      }
    }
  }
  return { projects, meetings, observations, photos, serverTime: T };
}

const first = new Figure("pull merge of 20,000 records into an empty database", "records/s", "at least 10,000/s");
const again = new Figure("the same pull applied again (every record skipped)", "records/s", "none");
afterAll(() => {
  console.info(`[bench] ${first.summary(0)}`);
  console.info(`[bench] ${again.summary(0)}`);
});

it.each(Array.from({ length: ROUNDS }, (_, i) => i + 1))("merges a first pull of 20,000 records (round %i)", async () => {
  console.log = () => undefined;
  const response = organisationPull();
  const total = ["projects", "meetings", "observations", "photos"].reduce((n, key) => n + (response[key] as unknown[]).length, 0);
  expect(total).toBe(20_000);
  let start = performance.now();
  await withPullSession((session) => mergePullResponse(session, response));
  first.add(total / ((performance.now() - start) / 1000));
  const db = await getDb();
  const counts = await db.getFirstAsync("SELECT (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM meetings) + (SELECT COUNT(*) FROM observations) + (SELECT COUNT(*) FROM photos) AS n;");
  expect(counts).toEqual({ n: 20_000 });

  start = performance.now();
  await withPullSession((session) => mergePullResponse(session, response));
  again.add(total / ((performance.now() - start) / 1000));
});
