// A run of one account that is still under way when that account signs out
// and another signs in on the same computer: nothing of the first reaches
// the second's database or goes out under the second's session.

import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, expect, it, vi } from "vitest";

import { bindAccountDb, getDb, unbindAccountDb } from "../data/account/accountDb";
import { getAccountRootAbsolute } from "../data/account/accountPaths";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { makeProject } from "../data/testing/repoFixtures";
import { TEST_USER } from "../data/testing/repoTestEnv";
import { authService } from "../shell/auth/authService";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { reconcileMediaManifest, runFileTransfer } from "./fileTransferRunner";
import { useDownloadTokens } from "./testing/devices";
import { claimRunOwner, RunAbandonedError, runDatabase, runOwnerMark } from "./runOwner";
import { engineExchange, runFullSync, stopSessionSync } from "./syncEngine";
import { type ExchangeContext, pruneSyncedQueueEntries, reconcileSyncQueue } from "./syncExchange";
import { nowIso } from "../data/db/ids";
import { insertRows, photoRow, projectRow } from "./testing/syncFixtures";
import { useSyncTestEnv } from "./testing/syncTestEnv";

const env = useSyncTestEnv();
useDownloadTokens();
const OTHER = { email: "second.compte@corvalinde.test", password: "second-compte-31", id: 32, organization_id: 2 };

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  await env.cloud.control.seedAccount(OTHER);
});

/** The program's sign-out, then the other account's sign-in with its database bound. */
async function switchAccount(): Promise<void> {
  await stopSessionSync();
  await authService.logout();
  await unbindAccountDb();
  await authService.login({ email: OTHER.email, password: OTHER.password });
  await bindAccountDb(OTHER.id);
}

/** Waits until the cloud has taken the request that its fault holds. */
const heldAtCloud = () => vi.waitFor(async () => expect(await env.cloud.control.faults()).toEqual([]), { timeout: 5_000 });

const count = async (sql: string) => Number((await (await getDb()).getFirstAsync<{ n: number }>(sql))!.n);

it.each([
  // The push went out before the sign-out and was acknowledged; the pull is answered after it.
  ["its pull answered", "/api/sync/pull", "late", false],
  // The push reaches the cloud after the sign-out: refused with a 401 while the other account's token is stored.
  ["its push refused", "/api/sync/push", "delay", true],
] as const)("a run that outlives its account's session (%s) writes nothing into the next account's database and sends nothing as that account", async (_case, path, kind, changeStillQueued) => {
  await env.cloud.control.seedSyncRecords("project", [{ localId: "chantier-a", updatedAt: "2026-03-01T10:00:00.000Z", name: "Chantier de A", status: "active" }], 1);
  const local = await makeProject({ name: "Modifié par A" });
  await syncQueueRepository.upsert("project", local.id, "upsert");
  expect(await runFullSync({ manual: true })).toEqual({ ok: true });
  await (await getDb()).runAsync("UPDATE projects SET name = ?, updated_at = ? WHERE id = ?;", ["Modifié encore par A", new Date().toISOString(), local.id]);
  await syncQueueRepository.upsert("project", local.id, "upsert");
  await env.cloud.control.seedSyncRecords("project", [{ localId: "chantier-a2", updatedAt: "2026-03-02T10:00:00.000Z", name: "Autre chantier de A", status: "active" }], 1);

  await env.cloud.control.addFault({ kind, path, delayMs: 3_000 });
  const run = runFullSync({ manual: true });
  await heldAtCloud();
  await switchAccount();
  const otherSession = tokenStorage.getAccess();

  expect(await run).toEqual({ ok: false });
  expect(tokenStorage.getAccess()).toBe(otherSession);
  expect(await count("SELECT COUNT(*) AS n FROM projects;")).toBe(0);
  expect(await count("SELECT COUNT(*) AS n FROM sync_state WHERE key = 'last_pull_at';")).toBe(0);
  expect(await env.cloud.control.syncRecords("project", 2)).toEqual([]);

  // An unsent change waits in the first account's own queue for its next session.
  await unbindAccountDb();
  await bindAccountDb(TEST_USER);
  expect((await syncQueueRepository.list()).map((entry) => entry.entityId)).toEqual(changeStillQueued ? [local.id] : []);
}, 30_000);

it("a file transfer that outlives its account's session writes nothing into the next account's database or folder", async () => {
  const jpeg = Buffer.from("\xff\xd8\xff\xe0 photo de A \xff\xd9", "latin1");
  await insertRows("projects", [projectRow("pr1", { server_id: "srv-pr1" })]);
  await insertRows("photos", [photoRow("p1", "pr1", { server_id: "srv-p1", local_uri: "" })]);
  await env.cloud.control.seedMediaFile({ kind: "photo", localId: "p1", projectLocalId: "pr1", base64: jpeg.toString("base64") });
  await reconcileMediaManifest(null, "");
  await env.cloud.control.addFault({ kind: "delay", path: "/api/media/files/*", delayMs: 3_000 });
  const transfer = runFileTransfer();
  await heldAtCloud();
  await switchAccount();
  // The other account holds a row of the same id, as a shared project could.
  await insertRows("projects", [projectRow("pr1", { server_id: "srv-pr1" })]);
  await insertRows("photos", [photoRow("p1", "pr1", { server_id: "srv-p1", local_uri: "" })]);

  await transfer;
  expect(await count("SELECT COUNT(*) AS n FROM media_sync_state;")).toBe(0);
  expect(await count("SELECT COUNT(*) AS n FROM photos WHERE local_uri <> '';")).toBe(0);
  const synced = join(getAccountRootAbsolute(), "sync");
  expect(existsSync(synced) ? readdirSync(synced, { recursive: true }).filter((name) => String(name).includes(".")) : []).toEqual([]);
}, 30_000);

it.each<[string, (run: ExchangeContext, startedAt: string) => Promise<number>]>([
  ["the reconciliation after a push", (run, startedAt) => reconcileSyncQueue(run, { afterSuccessfulPush: true, keepChangedAfter: startedAt })],
  ["the removal of settled entries", (run) => pruneSyncedQueueEntries(run)],
])("%s of a run whose account has ended removes nothing from either account's queue", async (_step, step) => {
  // The first account's queue holds an entry that its own run would settle.
  await syncQueueRepository.upsert("project", "supprime-chez-a", "delete");
  const owner = (await claimRunOwner(runOwnerMark()))!;
  const run: ExchangeContext = { ...engineExchange, database: () => runDatabase(owner) };
  await switchAccount();
  // The other account's edit of a row already on the cloud, queued before the run started, and a delete that reads as settled.
  await insertRows("projects", [projectRow("pr-b", { server_id: "srv-pr-b" })]);
  await syncQueueRepository.upsert("project", "pr-b", "upsert");
  await syncQueueRepository.upsert("project", "supprime-chez-b", "delete");
  const startedAt = nowIso();

  await expect(step(run, startedAt)).rejects.toBeInstanceOf(RunAbandonedError);
  expect((await syncQueueRepository.list()).map((entry) => entry.entityId).sort()).toEqual(["pr-b", "supprime-chez-b"]);
  await unbindAccountDb();
  await bindAccountDb(TEST_USER);
  expect((await syncQueueRepository.list()).map((entry) => entry.entityId)).toEqual(["supprime-chez-a"]);
});
