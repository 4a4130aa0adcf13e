// The exchange with the fake cloud through the real API client and the
// harness: a first full pull of 20,000 records into an empty account
// database, then a push of 2,000 queued changes, in five rounds, each on a
// new account and cloud. The fake cloud runs in this process: its answer
// to the same pull, requested and read alone first, is printed beside the
// pull so that our side's share shows. Prints the figures with their medians
// and the load; asserts only that every record arrived.

import { afterAll, expect, it } from "vitest";

import { getDb } from "../../ui/data/account/accountDb";
import { syncQueueRepository } from "../../ui/data/sync/syncQueueRepository";
import { engineExchange } from "../../ui/sync/syncEngine";
import { pullCloudChanges, pushQueuedMutations } from "../../ui/sync/syncExchange";
import { insertRows, projectRow } from "../../ui/sync/testing/syncFixtures";
import { useSyncTestEnv } from "../../ui/sync/testing/syncTestEnv";
import { Figure, ROUNDS } from "./rounds";

const env = useSyncTestEnv();
const T = "2026-06-01T08:00:00.000Z";

async function seedOrganisation(): Promise<number> {
  const control = env.cloud.control;
  const seed = async (entity: string, records: Record<string, unknown>[]) => {
    for (let at = 0; at < records.length; at += 2_000) await control.seedSyncRecords(entity, records.slice(at, at + 2_000), 1);
  };
  const projects = [];
  const meetings = [];
  const observations = [];
  const photos = [];
  for (let p = 0; p < 500; p++) {
    projects.push({ localId: `p${p}`, updatedAt: T, name: `Chantier ${p}`, city: "Lyon", status: "active" });
    for (let m = 0; m < 4; m++) {
      const meeting = `m${p}-${m}`;
      meetings.push({ localId: meeting, updatedAt: T, projectLocalId: `p${p}`, number: m + 1, meetingDate: "2026-05-01", status: "validated" });
      for (let o = 0; o < 5; o++) {
        const observation = `o${p}-${m}-${o}`;
        observations.push({ localId: observation, updatedAt: T, projectLocalId: `p${p}`, meetingLocalId: meeting, lotLabel: "", companyName: "", rawText: `Observation ${o}`, status: "todo", priority: "normal", displayOrder: o });
        if (photos.length < 7_500) photos.push({ localId: `ph-${observation}`, updatedAt: T, projectLocalId: `p${p}`, meetingLocalId: meeting, observationLocalId: observation, fileName: `${observation}.jpg`, isIncludedInReport: true });
      }
    }
  }
  await seed("project", projects);
  await seed("meeting", meetings);
  await seed("observation", observations);
  await seed("photo", photos);
  return projects.length + meetings.length + observations.length + photos.length;
}

const pull = new Figure("first full pull of 20,000 records from the fake cloud (request, merge, checkpoint)", "records/s", "at least 10,000/s");
const cloudAlone = new Figure("the fake cloud's answer to that pull alone (request and read, no merge)", "ms", "none");
const ourSide = new Figure("the pull without the fake cloud's answer (merge and writes)", "records/s", "none");
const push = new Figure(`push of 2,000 queued changes in ${Math.ceil(2_000 / 35)} requests`, "s", "under 3 s");
afterAll(() => {
  console.info(`[bench] ${pull.summary(0)}`);
  console.info(`[bench] ${cloudAlone.summary(0)}`);
  console.info(`[bench] ${ourSide.summary(0)}`);
  console.info(`[bench] ${push.summary(2)}`);
});

it.each(Array.from({ length: ROUNDS }, (_, i) => i + 1))("pulls 20,000 records and pushes 2,000 changes (round %i)", async () => {
  // Silenced without keeping the calls: a spy would hold every line of the pull.
  console.log = () => undefined;
  console.warn = () => undefined;
  const total = await seedOrganisation();
  expect(total).toBe(20_000);

  let start = performance.now();
  expect(await engineExchange.cloud.pull(null)).toHaveProperty("serverTime");
  const cloudMs = cloudAlone.add(performance.now() - start);
  start = performance.now();
  await pullCloudChanges(engineExchange, { full: true });
  const pullMs = performance.now() - start;
  pull.add(total / (pullMs / 1000));
  ourSide.add(total / ((pullMs - cloudMs) / 1000));
  const db = await getDb();
  expect(await db.getFirstAsync("SELECT (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM meetings) + (SELECT COUNT(*) FROM observations) + (SELECT COUNT(*) FROM photos) AS n;")).toEqual({ n: 20_000 });

  const rows = Array.from({ length: 2_000 }, (_, i) => projectRow(`local-${i}`, { name: `Nouveau chantier ${i}` }));
  await insertRows("projects", rows);
  for (const row of rows) await syncQueueRepository.upsert("project", String(row.id), "upsert");
  start = performance.now();
  const failures = await pushQueuedMutations(engineExchange);
  push.add((performance.now() - start) / 1000);
  expect(failures).toBe(0);
  expect(await syncQueueRepository.list()).toEqual([]);
});
