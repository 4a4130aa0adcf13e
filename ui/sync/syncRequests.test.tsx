// Requests that arrive while the engine cannot take them at once: a click on
// "Synchroniser maintenant" during an automatic push, and a change saved
// within the minimum delay after a push. Neither is dropped.

import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { getDb } from "../data/account/accountDb";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { makeProject } from "../data/testing/repoFixtures";
import { TEST_USER } from "../data/testing/repoTestEnv";
import type { AuthContextValue } from "../shell/auth/AuthProvider";
import type { AuthUser } from "../shell/auth/authService";
import { isSyncBusy, resetSyncEngineState, runFullSync, runPushSync, scheduleSync } from "./syncEngine";
import { getSyncLogLines } from "./syncLog";
import { authState, renderSyncCard } from "./testing/renderSyncCard";
import { useSyncTestEnv } from "./testing/syncTestEnv";

const env = useSyncTestEnv();
afterEach(() => cleanup());

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  // Past the first run: a push-only run asks for no full run of its own.
  expect(await runFullSync({ manual: true })).toEqual({ ok: true });
  await syncStateRepository.setInitialPushDone();
  resetSyncEngineState();
  await env.cloud.control.clearRequests();
});

/** A project changed since the last run, queued. */
async function changedProject(name: string): Promise<string> {
  const project = await makeProject({ name });
  await syncQueueRepository.upsert("project", project.id, "upsert");
  return project.id;
}

const pushedIds = async () => (await env.cloud.control.requests("/api/sync/push")).flatMap((request) => (request.body as { mutations: { localId: string }[] }).mutations.map((m) => m.localId));

function auth(): AuthContextValue {
  const user = { id: Number(TEST_USER), email: "demo@corvalinde.test", organization_id: 1 } as AuthUser;
  return authState(user);
}

it("takes a click on « Synchroniser maintenant » made as an automatic push starts, and runs a full synchronisation after the push", async () => {
  await changedProject("Modifié avant la poussée");
  await env.cloud.control.seedSyncRecords("project", [{ localId: "depuis-le-cloud", updatedAt: "2026-03-01T10:00:00.000Z", name: "Chantier d'un autre poste", status: "active" }], 1);
  renderSyncCard(auth());
  const card = await screen.findByRole("region", { name: "Synchronisation" });
  await env.cloud.control.addFault({ kind: "delay", path: "/api/sync/push", delayMs: 1_500 });
  scheduleSync(0, "push");
  await vi.waitFor(async () => expect(await env.cloud.control.faults()).toEqual([]), { timeout: 5_000 });
  await vi.waitFor(() => expect(within(card).getByText("État", { selector: "dt" }).nextElementSibling!.textContent).toBe("Synchronisation en cours…"));

  fireEvent.click(within(card).getByRole("button", { name: /Synchronis/ }));

  await vi.waitFor(() => expect(within(card).getByText("État", { selector: "dt" }).nextElementSibling!.textContent).toBe("À jour"), { timeout: 15_000 });
  const pulls = await env.cloud.control.requests("/api/sync/pull");
  expect(pulls).toHaveLength(1);
  const [firstPush] = await env.cloud.control.requests("/api/sync/push");
  expect(pulls[0].seq).toBeGreaterThan(firstPush.seq);
  expect(await (await getDb()).getFirstAsync("SELECT name FROM projects WHERE id = ?;", ["depuis-le-cloud"])).toEqual({ name: "Chantier d'un autre poste" });
  expect(within(card).getByRole("button", { name: "Synchroniser maintenant" })).toHaveProperty("disabled", false);
}, 30_000);

it("pushes a change skipped for the minimum delay once the delay has passed", async () => {
  const first = await changedProject("Premier changement");
  await runPushSync();
  expect(await pushedIds()).toEqual([first]);
  const second = await changedProject("Changé dans le délai");
  const skipped = getSyncLogLines().filter((line) => line.includes("Push ignoré (délai minimum)")).length;
  await runPushSync();
  expect(getSyncLogLines().filter((line) => line.includes("Push ignoré (délai minimum)"))).toHaveLength(skipped + 1);

  await vi.waitFor(
    async () => {
      expect(await pushedIds()).toEqual([first, second]);
      expect(await syncQueueRepository.list()).toEqual([]);
    },
    { timeout: 25_000, interval: 250 },
  );
}, 45_000);

it.each([
  { recorded: true, fullRunEnded: false, fullRunFollows: false },
  { recorded: false, fullRunEnded: false, fullRunFollows: true },
  // A full run ended since the start but a deferred file kept it from recording
  // a success: later pushes are not held back for it.
  { recorded: false, fullRunEnded: true, fullRunFollows: false },
])("a push-only run with a successful run recorded: $recorded, a full run ended since the start: $fullRunEnded, asks for a full run: $fullRunFollows, and marks the synchronisation OK otherwise", async ({ recorded, fullRunEnded, fullRunFollows }) => {
  if (fullRunEnded) {
    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    await env.cloud.control.clearRequests();
  }
  // A restore, or a first run cut short, leaves no successful run recorded.
  if (!recorded) await (await getDb()).runAsync("DELETE FROM sync_state WHERE key = 'last_sync_ok_at';");
  const before = await syncStateRepository.getLastSyncOkAt();
  await changedProject("Changé après la dernière synchronisation");
  await runPushSync();
  expect(await pushedIds()).toHaveLength(1);
  const afterPush = await syncStateRepository.getLastSyncOkAt();
  if (fullRunFollows) expect(afterPush).toBeNull();
  else expect(afterPush).not.toBe(before);

  await new Promise((resolve) => setTimeout(resolve, 1_500));
  await vi.waitFor(async () => expect(isSyncBusy()).toBe(false), { timeout: 10_000 });
  expect(await env.cloud.control.requests("/api/sync/pull")).toHaveLength(fullRunFollows ? 1 : 0);
  if (fullRunFollows) expect(await syncStateRepository.getLastSyncOkAt()).not.toBeNull();
}, 30_000);
