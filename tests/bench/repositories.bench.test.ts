// Timings printed for the record, not asserted: listing 1,000 projects, and a
// new meeting carrying over 200 observations with 400 photo files.

import { describe, expect, it } from "vitest";
import { makeMeeting, makeProject } from "../../ui/data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../ui/data/testing/repoTestEnv";
import { meetingsRepository } from "../../ui/data/repositories/meetingsRepository";
import { observationsRepository } from "../../ui/data/repositories/observationsRepository";
import { projectsRepository } from "../../ui/data/repositories/projectsRepository";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const time = async <T,>(fn: () => Promise<T>): Promise<[T, number]> => {
  const start = performance.now();
  const result = await fn();
  return [result, performance.now() - start];
};

describe("benchmarks", () => {
  it("lists 1,000 projects", async () => {
    const t = "2026-01-01T00:00:00.000Z";
    const values = Array.from({ length: 1000 }, (_, i) => `('p${i}', 'Chantier ${i}', 'Adresse ${i}', 'active', '${t}', '2026-01-01T00:00:${String(i % 60).padStart(2, "0")}.000Z')`).join(",");
    await env.db.execAsync(`INSERT INTO projects (id, name, address, status, created_at, updated_at) VALUES ${values};`);
    await projectsRepository.findAll();
    const [list, ms] = await time(() => projectsRepository.findAll());
    expect(list).toHaveLength(1000);
    console.info(`[bench] findAll of 1000 projects: ${ms.toFixed(1)} ms`);
  });

  it("creates a meeting carrying over 200 observations with 400 photos", async () => {
    const projectId = (await makeProject()).id;
    const m1 = await makeMeeting(projectId, 1, "2026-01-05");
    const t = "2026-01-05T00:00:00.000Z";
    const obs: string[] = [];
    const photos: string[] = [];
    for (let i = 0; i < 200; i++) {
      obs.push(`('o${i}', '${projectId}', '${m1.id}', 'Observation ${i}', 'todo', 'normal', ${i}, '${t}', '${t}')`);
      for (let k = 0; k < 2; k++) {
        const path = env.writeAccountFile(`photos/src/o${i}-${k}.jpg`, "x".repeat(200_000));
        photos.push(`('ph${i}-${k}', '${projectId}', '${m1.id}', 'o${i}', '${path}', 'o${i}-${k}.jpg', 1, '${t}', '${t}')`);
      }
    }
    await env.db.execAsync(`INSERT INTO observations (id, project_id, meeting_id, raw_text, status, priority, display_order, created_at, updated_at) VALUES ${obs.join(",")};`);
    await env.db.execAsync(`INSERT INTO photos (id, project_id, meeting_id, observation_id, local_uri, file_name, is_included_in_report, created_at, updated_at) VALUES ${photos.join(",")};`);
    const carried = await observationsRepository.findCarryForwardFromMeetingId(m1.id);
    env.mutations.length = 0;
    const [m2, ms] = await time(() => meetingsRepository.createWithCarryForward({ projectId, number: 2, meetingDate: "2026-01-12", status: "draft" }, carried, m1.id));
    expect(env.mutations).toHaveLength(601);
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM photos WHERE meeting_id = ?", [m2.id])).toEqual({ n: 400 });
    console.info(`[bench] carry-over of 200 observations with 400 photos (200 KB each): ${ms.toFixed(0)} ms`);
  }, 120_000);
});
