// The look for unsynced rows without a queue entry that each sign-in makes,
// on an account of 20,000 synced rows (500 projects, 2,000 meetings, 10,000
// observations, 7,500 photos) with 300 rows never pushed, 200 of them
// queued. Beside it, for the ratio under the same load: one bare statement
// and one read of the queue. Prints the figures; asserts only what was found.

import { afterAll, expect, it, vi } from "vitest";

import { getDb } from "../../ui/data/account/accountDb";
import { syncQueueRepository } from "../../ui/data/sync/syncQueueRepository";
import { syncStateRepository } from "../../ui/data/sync/syncStateRepository";
import { requeueMissingUnsyncedRows } from "../../ui/sync/syncEngine";
import { useSyncTestEnv } from "../../ui/sync/testing/syncTestEnv";
import { Figure, ROUNDS } from "./rounds";

useSyncTestEnv();
const T = "2026-06-01T08:00:00.000Z";

/** Inserts `count` rows built by `select` (over i = 0 .. count - 1) in one statement. */
async function insertSeries(table: string, columns: string, select: string, count: number): Promise<void> {
  await (await getDb()).execAsync(`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${count}) INSERT INTO ${table} (${columns}) SELECT ${select} FROM n;`);
}

async function seedAccount(): Promise<void> {
  await insertSeries("projects", "id, name, status, server_id, created_at, updated_at", `'p' || i, 'Chantier ' || i, 'active', 'srv-p' || i, '${T}', '${T}'`, 500);
  await insertSeries("meetings", "id, project_id, number, meeting_date, status, server_id, created_at, updated_at", `'m' || i, 'p' || (i / 4), i % 4 + 1, '2026-05-01', 'validated', 'srv-m' || i, '${T}', '${T}'`, 2_000);
  await insertSeries("observations", "id, project_id, meeting_id, raw_text, server_id, created_at, updated_at", `'o' || i, 'p' || (i / 20), 'm' || (i / 5), 'Observation ' || i, 'srv-o' || i, '${T}', '${T}'`, 10_000);
  await insertSeries("photos", "id, project_id, observation_id, local_uri, file_name, server_id, created_at, updated_at", `'ph' || i, 'p' || (i / 15), 'o' || i, '', 'ph' || i || '.jpg', 'srv-ph' || i, '${T}', '${T}'`, 7_500);
  // Rows never pushed: the first 200 queued, the last 100 left out.
  await insertSeries("observations", "id, project_id, meeting_id, raw_text, created_at, updated_at", `'new' || i, 'p1', 'm4', 'Nouvelle ' || i, '${T}', '${T}'`, 300);
  for (let i = 0; i < 200; i++) await syncQueueRepository.upsert("observation", `new${i}`, "upsert");
  await syncStateRepository.setInitialPushDone();
}

const bare = new Figure("one bare statement (SELECT 1) through the harness", "ms", "reference");
const queueRead = new Figure("one read of the queue (200 entries)", "ms", "reference");
const first = new Figure("sign-in look finding the 100 unqueued rows among 20,300 (and queueing them)", "ms", "a few tens of ms");
const again = new Figure("sign-in look finding nothing (every unsynced row queued)", "ms", "a few tens of ms");
afterAll(() => {
  for (const figure of [bare, queueRead, first, again]) console.info(`[bench] ${figure.summary(1)}`);
});

const timed = async (figure: Figure, fn: () => Promise<unknown>) => {
  const start = performance.now();
  const result = await fn();
  figure.add(performance.now() - start);
  return result;
};

it.each(Array.from({ length: ROUNDS }, (_, i) => i + 1))("looks for unqueued unsynced rows in 20,000 rows (round %i)", async () => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  await seedAccount();
  const db = await getDb();
  await db.getFirstAsync("SELECT 1;");
  await timed(bare, () => db.getFirstAsync("SELECT 1;"));
  await timed(queueRead, () => syncQueueRepository.list());
  expect(await timed(first, () => requeueMissingUnsyncedRows())).toBe(100);
  expect(await timed(again, () => requeueMissingUnsyncedRows())).toBe(0);
  expect(await syncQueueRepository.list()).toHaveLength(300);
}, 120_000);
