// The timing rules of the engine and of the automatic triggers, on fake
// timers, with the real account database in the harness and a cloud that
// answers in memory (its requests are counted).

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { getDb } from "../data/account/accountDb";
import { notifyMutation, setMutationListener } from "../data/db/mutations";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { subscribeSyncChanges } from "../data/sync/syncChanges";
import { makeProject } from "../data/testing/repoFixtures";
import { useRepoTestEnvPerTest } from "../data/testing/repoTestEnv";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { requestAutoSync, setAutoSyncEnabled, startAutoSyncListeners, stopAutoSyncListeners } from "./autoSyncScheduler";
import type { SyncMutation } from "./cloudRecords";
import type { CloudSyncApi } from "./cloudSyncApi";
import {
  enqueueMutation,
  getStuckRetries,
  getSyncSnapshot,
  notifySyncChange,
  requeueMissingUnsyncedRows,
  resetSyncEngineState,
  runFullSync,
  scheduleSync,
  setCloudSyncApi,
  startSessionSync,
  stopSessionSync,
  SYNC_BUSY_TEXT,
} from "./syncEngine";
import { getSyncLogLines } from "./syncLog";
import { T0, T1, insertRows, projectRow } from "./testing/syncFixtures";
import { phasePercent, reportSyncProgress, resetSyncProgress, getSyncProgress } from "./syncProgressTracker";

useRepoTestEnvPerTest(() => undefined);

interface CloudCalls {
  status: number;
  pushes: SyncMutation[][];
  pulls: number;
  refuse: Set<string>;
  /** Mutations the cloud neither acknowledges nor refuses. */
  silent: Set<string>;
  pushGate: Promise<void> | null;
}

let calls: CloudCalls;
/** Opens the held push of a test (each test that holds one sets it); called after each test so no run stays waiting. */
let releasePush: () => void = () => undefined;

function memoryCloud(): CloudSyncApi {
  let serverClock = Date.parse("2026-06-01T08:00:00.000Z");
  return {
    fetchStatus: async () => {
      calls.status++;
      return { organizationId: 1, forceRelogin: false };
    },
    push: async (mutations) => {
      calls.pushes.push(mutations);
      await calls.pushGate;
      const refused = mutations.filter((m) => calls.refuse.has(m.localId));
      const ack = mutations.filter((m) => !calls.refuse.has(m.localId) && !calls.silent.has(m.localId)).map((m) => ({ entity: m.entity, localId: m.localId, serverId: `srv-${m.localId}`, version: 1 }));
      return { ack, errors: refused.map((m) => ({ entity: m.entity, localId: m.localId, message: "Refusé" })) };
    },
    pull: async () => {
      calls.pulls++;
      return { serverTime: new Date((serverClock += 1000)).toISOString() };
    },
  };
}

/** Lets the database calls of the harness settle while the timers stay fake. */
async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) {
    await new Promise((resolve) => setImmediate(resolve));
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
  }
  await new Promise((resolve) => realSetTimeout(resolve, 60));
  if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
}

const realSetTimeout = globalThis.setTimeout;

async function untilIdle(): Promise<void> {
  await vi.waitFor(async () => expect((await getSyncSnapshot()) && !(await isRunning())).toBe(true), { timeout: 10_000, interval: 20 });
}

async function isRunning(): Promise<boolean> {
  const { isSyncBusy } = await import("./syncEngine");
  return isSyncBusy();
}

const log = (text: string) => getSyncLogLines().filter((line) => line.includes(text)).length;

beforeEach(() => {
  calls = { status: 0, pushes: [], pulls: 0, refuse: new Set(), silent: new Set(), pushGate: null };
  setCloudSyncApi(memoryCloud());
  vi.spyOn(tokenStorage, "getAccess").mockReturnValue("jeton");
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  setMutationListener((entity, id, operation) => void enqueueMutation(entity, id, operation));
});

afterEach(async () => {
  vi.useRealTimers();
  releasePush();
  releasePush = () => undefined;
  await untilIdle();
  setAutoSyncEnabled(false);
  stopAutoSyncListeners();
  resetSyncEngineState();
  resetSyncProgress();
});

/** A database past its first full run. */
async function synced(): Promise<void> {
  expect(await runFullSync({ manual: true })).toEqual({ ok: true });
  await syncStateRepository.setInitialPushDone();
  resetSyncEngineState();
  calls.pushes = [];
  calls.pulls = 0;
}

/**
 * Past the first run, one queued project change that the cloud never answers
 * (so it stays queued), on fake timers. Gives a function that queues a change
 * the cloud does acknowledge: a push that carries one is accepted in part
 * (a push answered for nothing fails).
 */
async function queueUnansweredChange(): Promise<() => Promise<void>> {
  await synced();
  const project = await makeProject({ name: "Sans réponse" });
  const answered = await makeProject({ name: "Avec réponse" });
  await syncQueueRepository.upsert("project", project.id, "upsert");
  calls.silent.add(project.id);
  fakeTimers();
  return () => syncQueueRepository.upsert("project", answered.id, "upsert");
}

const fakeTimers = () => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"], now: Date.now() });

describe("user changes", () => {
  it("queues three edits at once and sends one push 3 s after the last", async () => {
    await synced();
    const created = log("Mutation mise en file d'attente");
    const projects = [await makeProject({ name: "A" }), await makeProject({ name: "B" }), await makeProject({ name: "C" })];
    await vi.waitFor(() => expect(log("Mutation mise en file d'attente")).toBe(created + 3), { timeout: 5_000 });
    resetSyncEngineState();
    fakeTimers();
    const queued = log("Mutation mise en file d'attente");
    for (const [i, project] of projects.entries()) {
      await projectsRepository.update(project.id, { name: `Edit ${i}` });
      await vi.waitFor(() => expect(log("Mutation mise en file d'attente")).toBe(queued + i + 1), { timeout: 5_000 });
      await advance(900);
    }
    expect((await syncQueueRepository.list()).length).toBe(3);
    await advance(2_000);
    expect(calls.pushes).toEqual([]);
    await advance(1_100);
    await vi.waitFor(() => expect(calls.pushes.map((batch) => batch.length)).toEqual([3]), { timeout: 5_000 });
  });

  it("queues the changes reported in one turn by one write, logs each, skips an invalid one, and sends them in one push", async () => {
    await synced();
    const created = log("Mutation mise en file d'attente");
    const projects = [await makeProject({ name: "A" }), await makeProject({ name: "B" }), await makeProject({ name: "C" })];
    await vi.waitFor(() => expect(log("Mutation mise en file d'attente")).toBe(created + 3), { timeout: 5_000 });
    await syncQueueRepository.clear();
    resetSyncEngineState();
    fakeTimers();
    const checkpoints = vi.spyOn(await getDb(), "execAsync");
    const queued = log("Mutation mise en file d'attente");
    const refused = log("Impossible d'enfiler la mutation");
    for (const project of projects) notifyMutation("project", project.id, "upsert");
    notifyMutation("pas-une-entite", "x", "upsert");
    await vi.waitFor(() => expect(log("Mutation mise en file d'attente")).toBe(queued + 3), { timeout: 5_000 });
    expect(log("Impossible d'enfiler la mutation")).toBe(refused + 1);
    expect(checkpoints.mock.calls.filter(([sql]) => sql.includes("wal_checkpoint"))).toHaveLength(1);
    expect((await syncQueueRepository.list()).map((entry) => entry.entityId).sort()).toEqual(projects.map((project) => project.id).sort());
    await advance(3_100);
    await vi.waitFor(() => expect(calls.pushes.map((batch) => batch.length)).toEqual([3]), { timeout: 5_000 });
  });

  it("keeps the order of changes reported while an earlier group is being queued: a later delete stays the entry's operation", async () => {
    await synced();
    resetSyncEngineState();
    fakeTimers();
    const queued = log("Mutation mise en file d'attente");
    for (let i = 0; i < 40; i++) notifyMutation("project", `p-${i}`, "upsert");
    await Promise.resolve();
    await Promise.resolve();
    notifyMutation("project", "p-0", "delete");
    await vi.waitFor(() => expect(log("Mutation mise en file d'attente")).toBe(queued + 41), { timeout: 5_000 });
    const entries = await syncQueueRepository.list();
    expect(entries).toHaveLength(40);
    expect(entries.find((entry) => entry.entityId === "p-0")?.operation).toBe("delete");
  });

  it("defers a change made during a run to a push 400 ms after that timer-started run ends", async () => {
    await synced();
    calls.pushGate = new Promise((resolve) => (releasePush = resolve));
    const project = await makeProject({ name: "Pendant" });
    resetSyncEngineState();
    fakeTimers();
    scheduleSync(0, "full");
    await advance(0);
    await vi.waitFor(() => expect(calls.pushes).toHaveLength(1), { timeout: 5_000 });
    await projectsRepository.update(project.id, { name: "Changé pendant l'envoi" });
    await vi.waitFor(() => expect(log("Mutation différée: exécution après sync en cours")).toBeGreaterThan(0), { timeout: 5_000 });
    calls.pushGate = null;
    releasePush();
    await untilIdle();
    expect(calls.pushes).toHaveLength(1);
    await advance(450);
    await vi.waitFor(() => expect(calls.pushes).toHaveLength(2), { timeout: 5_000 });
    expect(calls.pushes[1][0].data).toMatchObject({ name: "Changé pendant l'envoi" });
  });
});

describe("minimum gaps and the stuck queue", () => {
  it("skips a push-only run less than 8 s after the previous, and an automatic full run less than 45 s after the previous", async () => {
    const queueAnsweredChange = await queueUnansweredChange();
    await queueAnsweredChange();
    scheduleSync(0, "push");
    await advance(0);
    await vi.waitFor(() => expect(calls.pushes).toHaveLength(1), { timeout: 5_000 });
    await untilIdle();
    scheduleSync(0, "push");
    await advance(0);
    await vi.waitFor(() => expect(log("Push ignoré (délai minimum)")).toBe(1), { timeout: 5_000 });
    await queueAnsweredChange();
    expect(await runFullSync()).toEqual({ ok: true });
    expect(await runFullSync()).toEqual({ ok: false });
    expect(log("Sync complète ignorée (délai minimum)")).toBe(1);
  });

  it("pauses automatic full runs after three that end with the same queue, until a manual run", async () => {
    const queueAnsweredChange = await queueUnansweredChange();
    for (let i = 0; i < 3; i++) {
      await queueAnsweredChange();
      expect(await runFullSync()).toEqual({ ok: true });
      vi.setSystemTime(Date.now() + 46_000);
    }
    expect(getStuckRetries()).toBe(2);
    expect((await getSyncSnapshot()).queueAutoPaused).toBe(true);
    const pushesBefore = calls.pushes.length;
    expect(await runFullSync()).toEqual({ ok: false });
    expect(calls.pushes.length).toBe(pushesBefore);
    expect(log("Sync auto suspendue : file bloquée")).toBe(1);
    await queueAnsweredChange();
    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    expect((await getSyncSnapshot()).queueAutoPaused).toBe(false);
  });

  it("makes a manual run asked during a run wait for it, and fail with the busy text after 30 s", async () => {
    await synced();
    calls.pushGate = new Promise((resolve) => (releasePush = resolve));
    const project = await makeProject({ name: "Long" });
    await syncQueueRepository.upsert("project", project.id, "upsert");
    const first = runFullSync();
    await vi.waitFor(() => expect(calls.pushes).toHaveLength(1), { timeout: 5_000 });
    fakeTimers();
    const second = runFullSync({ manual: true });
    await advance(30_100);
    expect(await second).toEqual({ ok: false, error: SYNC_BUSY_TEXT });
    vi.useRealTimers();
    releasePush();
    expect(await first).toEqual({ ok: true });
  });
});

describe("change notifications", () => {
  it("coalesce into one call per 500 ms unless immediate, remembering dataChanged", async () => {
    const seen: unknown[] = [];
    const stop = subscribeSyncChanges((change) => seen.push(change));
    fakeTimers();
    notifySyncChange();
    notifySyncChange(false, { dataChanged: true });
    await vi.advanceTimersByTimeAsync(300);
    notifySyncChange();
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual([{ dataChanged: true }]);
    notifySyncChange();
    notifySyncChange(true);
    await vi.advanceTimersByTimeAsync(600);
    expect(seen).toEqual([{ dataChanged: true }, {}]);
    stop();
  });
});

describe("automatic triggers", () => {
  it.each([
    ["nothing to do after a sync 10 minutes ago", 10, 0, "skip"],
    ["a sync 16 minutes ago", 16, 0, "full"],
    ["pending changes", 1, 2, "push"],
  ] as const)("with %s, the login trigger chooses %s", async (_name, minutesAgo, queued, expected) => {
    await syncStateRepository.markSyncOk(new Date(Date.now() - minutesAgo * 60_000).toISOString());
    for (let i = 0; i < queued; i++) await syncQueueRepository.upsert("project", `p-${i}`, "upsert");
    setAutoSyncEnabled(true);
    await requestAutoSync("login", 800);
    if (expected === "skip") expect(log("Sync auto ignorée (à jour)")).toBe(1);
    else expect(getSyncLogLines().at(-1)).toContain(`"mode":"${expected}"`);
  });

  it("calls the background and foreground hooks when the page is hidden and shown, and nothing for focus alone", async () => {
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    startAutoSyncListeners();
    setAutoSyncEnabled(true);
    window.dispatchEvent(new Event("blur"));
    window.dispatchEvent(new Event("focus"));
    expect(log("Fenêtre au premier plan")).toBe(0);
    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(log("Fenêtre au premier plan : sync automatique")).toBe(1);
  });

  it("asks for a run when the network comes back after being lost", async () => {
    startAutoSyncListeners();
    setAutoSyncEnabled(true);
    window.dispatchEvent(new Event("offline"));
    window.dispatchEvent(new Event("online"));
    window.dispatchEvent(new Event("online"));
    expect(log("Réseau rétabli : sync automatique")).toBe(1);
  });
});

describe("session", () => {
  it("keeps the queue at sign-out, and the next session of the account pushes it", async () => {
    await synced();
    const project = await makeProject({ name: "Hors ligne" });
    await settle();
    expect((await syncQueueRepository.list()).map((e) => e.entityId)).toEqual([project.id]);
    await stopSessionSync();
    expect((await syncQueueRepository.list()).map((e) => e.entityId)).toEqual([project.id]);
    await startSessionSync();
    await vi.waitFor(() => expect(calls.pushes.flat().map((m) => m.localId)).toContain(project.id), { timeout: 10_000 });
    await untilIdle();
    expect(await syncQueueRepository.list()).toEqual([]);
  });
});

describe("sign-in look for unqueued changes", () => {
  it("queues the rows never pushed that have no entry, once the initial queueing is done, and only those", async () => {
    await insertRows("projects", [projectRow("p-synced", { server_id: "srv-1" }), projectRow("p-queued"), projectRow("p-lost"), projectRow("p-untrimmed"), projectRow("p-deleted", { deleted_at: T1 })]);
    await insertRows("lot_catalog", [{ id: "cat-perso", code: "PX", name: "Perso", is_active: 1, created_at: T0, updated_at: T0 }]);
    await syncQueueRepository.upsert("project", "p-queued", "upsert");
    // An entry whose id another program version stored with blanks around it.
    await (await getDb()).runAsync("INSERT INTO sync_queue (id, entity, entity_id, operation, created_at) VALUES ('e-old', 'project', ' p-untrimmed ', 'upsert', ?);", [T0]);
    const queued = async () => (await syncQueueRepository.list()).map((entry) => `${entry.entity}:${entry.entityId}`).sort();

    expect(await requeueMissingUnsyncedRows()).toBe(0);
    await syncStateRepository.setInitialPushDone();
    expect(await requeueMissingUnsyncedRows()).toBe(2);
    expect(await queued()).toEqual(["lot_catalog:cat-perso", "project:p-lost", "project:p-queued", "project:p-untrimmed"]);
    expect(await requeueMissingUnsyncedRows()).toBe(0);
  });
});

describe("progress", () => {
  it.each([
    ["preparing", 1, 3, 2],
    ["preparing", 2, 3, 3],
    ["push", 1, 3, 17],
    ["pull", 50, 400, 44],
    ["files", 3, 0, 100],
    ["pull", 500, 400, 70],
  ] as const)("%s %i of %i gives %i", (phase, done, total, percent) => {
    expect(phasePercent(phase, done, total)).toBe(percent);
  });

  it("ignores reports while no full run is active", () => {
    reportSyncProgress("files", 1, 2);
    expect(getSyncProgress()).toEqual({ active: false, phase: "idle", phaseLabel: "", percent: 0, detail: null });
  });
});
