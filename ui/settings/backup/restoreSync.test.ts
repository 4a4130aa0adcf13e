// A restore meets the synchronisation: the restored rows win over the
// cloud's older copies, here and on the cloud, at the next synchronisation.

import { beforeEach, expect, it, vi } from "vitest";

import { getDb } from "../../data/account/accountDb";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { makeMeeting, makeObservation, makeProject } from "../../data/testing/repoFixtures";
import { runFullSync } from "../../sync/syncEngine";
import { useSyncTestEnv } from "../../sync/testing/syncTestEnv";
import { createLocalBackup } from "./backupExport";
import { importBackupArchive } from "./backupRestore";

const env = useSyncTestEnv({ queueChanges: true });

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

async function syncNow(): Promise<void> {
  expect(await runFullSync({ manual: true, fullPull: false })).toEqual({ ok: true });
}

it("brings back, here and on the cloud, an observation deleted after the backup once the backup is restored and synchronised", async () => {
  const project = await makeProject({ name: "Collège Victor Hugo" });
  const meeting = await makeMeeting(project.id, 1, "2026-09-01");
  const observation = await makeObservation(project.id, meeting.id, { rawText: "Fissure au droit du linteau" });
  await syncNow();
  const { path } = await createLocalBackup();

  await observationsRepository.softDelete(observation.id);
  await syncNow();
  const cloudCopy = async () => (await env.cloud.control.syncRecords("observation")).find((record) => record.localId === observation.id);
  expect((await cloudCopy())?.deletedAt).not.toBeNull();

  await importBackupArchive(path);
  await syncNow();
  const local = await (await getDb()).getFirstAsync<Record<string, unknown>>("SELECT deleted_at, raw_text FROM observations WHERE id = ?;", [observation.id]);
  expect(local).toEqual({ deleted_at: null, raw_text: "Fissure au droit du linteau" });
  expect(await cloudCopy()).toMatchObject({ deletedAt: null });
});
