// Push and pull through the real API client and the harness, against the
// fake cloud and each of its faults: nothing queued is lost, and the run
// ends with the texts the user sees.

import { beforeEach, describe, expect, it, vi } from "vitest";

import { getDb } from "../data/account/accountDb";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { makeProject } from "../data/testing/repoFixtures";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { engineExchange, getSyncSnapshot, resetSyncEngineState, runFullSync } from "./syncEngine";
import { syncStateLabel } from "./SyncPanel";
import { PULL_WITHOUT_SERVER_TIME, PUSH_WITHOUT_ACK, pushQueuedMutations } from "./syncExchange";
import { getSyncLogLines } from "./syncLog";
import { subscribeSyncProgress, type SyncProgress } from "./syncProgressTracker";
import { useSyncTestEnv } from "./testing/syncTestEnv";

const env = useSyncTestEnv();

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

async function queuedIds(): Promise<string[]> {
  return (await syncQueueRepository.list()).map((entry) => entry.entityId).sort();
}

async function serverIdOf(projectId: string): Promise<unknown> {
  return (await projectsRepository.findRowById(projectId))?.server_id ?? null;
}

/** A database past its first run, with `count` new projects queued. */
async function queuedProjects(count: number): Promise<string[]> {
  expect(await runFullSync({ manual: true })).toEqual({ ok: true });
  resetSyncEngineState();
  const ids: string[] = [];
  for (let i = 0; i < count; i++) {
    const project = await makeProject({ name: `Chantier ${i}` });
    await syncQueueRepository.upsert("project", project.id, "upsert");
    ids.push(project.id);
  }
  await env.cloud.control.clearRequests();
  return ids.sort();
}

const pushSizes = async () => (await env.cloud.control.requests("/api/sync/push")).map((r) => (r.body as { mutations: unknown[] }).mutations.length);

describe("a full run", () => {
  it("pulls first on a fresh database, then queues and pushes its rows in batches of 35", async () => {
    for (let i = 0; i < 80; i++) await makeProject({ name: `Chantier ${i}` });
    const phases: string[] = [];
    const stop = subscribeSyncProgress((p: SyncProgress) => phases.push(`${p.phase} ${p.percent}`));
    expect(await runFullSync()).toEqual({ ok: true });
    stop();
    const paths = (await env.cloud.control.requests()).map((r) => r.path).filter((p) => p.startsWith("/api/sync/"));
    expect(paths).toEqual(["/api/sync/status", "/api/sync/pull", "/api/sync/push", "/api/sync/push", "/api/sync/push", "/api/sync/pull"]);
    expect(await pushSizes()).toEqual([35, 35, 10]);
    expect(await syncQueueRepository.list()).toEqual([]);
    expect(await env.cloud.control.syncRecords("project")).toHaveLength(80);
    const unsynced = await (await getDb()).getFirstAsync("SELECT COUNT(*) AS n FROM projects WHERE server_id IS NULL;");
    expect(unsynced).toEqual({ n: 0 });
    expect(await syncStateRepository.getLastSyncOkAt()).toEqual(expect.any(String));
    expect(phases).toEqual(expect.arrayContaining(["preparing 0", "push 17", "push 28", "push 40", "pull 70"]));
  });

  it.each([
    ["one refused item", { kind: "refuse", reasonCode: "CONFLICT", message: "Version en conflit" }, true],
    ["one unanswered upsert", { kind: "unanswered" }, true],
  ] as const)("keeps %s queued and still succeeds", async (_name, behaviour, ok) => {
    const ids = await queuedProjects(3);
    await env.cloud.control.addPushBehaviour({ ...behaviour, entity: "project", localId: ids[1] });
    expect((await runFullSync()).ok).toBe(ok);
    expect(await queuedIds()).toEqual([ids[1]]);
    expect(await serverIdOf(ids[1])).toBeNull();
    expect(await serverIdOf(ids[0])).toEqual(expect.any(String));
    if (behaviour.kind === "refuse") expect(getSyncLogLines().some((line) => line.includes("Push partiellement accepté") && line.includes("1 élément(s) refusé(s) : project"))).toBe(true);
  });

  it("counts one refusal as one failure, and the unanswered change beside it apart", async () => {
    const ids = await queuedProjects(3);
    await env.cloud.control.addPushBehaviour({ kind: "refuse", entity: "project", localId: ids[0], reasonCode: "CONFLICT", message: "Version en conflit" });
    await env.cloud.control.addPushBehaviour({ kind: "unanswered", entity: "project", localId: ids[1] });
    expect((await runFullSync()).ok).toBe(true);
    const warning = getSyncLogLines().filter((line) => line.includes("Push partiellement accepté")).at(-1);
    expect(warning).toContain('"acked":1,"failed":1,');
    expect(warning).toContain('"unanswered":1');
    expect(await queuedIds()).toEqual(ids.slice(0, 2));
  });

  it.each([
    ["as a 200 answer", { kind: "refuseAll", message: "Quota de synchronisation dépassé." }],
    ["as an HTTP error", { kind: "refuseAll", status: 409, code: "PUSH_REFUSED", message: "Quota de synchronisation dépassé." }],
  ] as const)("fails with the refusal text when every mutation is refused %s, keeping the queue", async (_name, behaviour) => {
    const ids = await queuedProjects(3);
    await env.cloud.control.addPushBehaviour(behaviour);
    expect(await runFullSync()).toEqual({ ok: false, error: "Quota de synchronisation dépassé." });
    expect(await syncStateRepository.getLastSyncError()).toBe("Quota de synchronisation dépassé.");
    expect(await queuedIds()).toEqual(ids);
  });

  it("removes the entry of an ack with a blank server id; the pull of the same run brings the cloud id", async () => {
    const ids = await queuedProjects(2);
    await env.cloud.control.addPushBehaviour({ kind: "blankServerId", entity: "project", localId: ids[0] });
    expect(await runFullSync()).toEqual({ ok: true });
    expect(await queuedIds()).toEqual([]);
    const stored = (await env.cloud.control.syncRecords("project")).find((record) => record.localId === ids[0]);
    expect(await serverIdOf(ids[0])).toBe(stored?.id);
    expect(getSyncLogLines().some((line) => line.includes("Ack sans server_id : entrée retirée de la file"))).toBe(true);
  });

  it.each([
    ["a connection reset during the push", { kind: "drop", path: "/api/sync/push" }, "Réseau indisponible"],
    ["a server failure during the push", { kind: "status", path: "/api/sync/push", status: 503 }, expect.stringMatching(/\(SERVICE_UNAVAILABLE\) \[HTTP 503\]$/)],
    ["a connection reset during the pull", { kind: "drop", path: "/api/sync/pull" }, expect.stringMatching(/^Réception cloud : /)],
    ["a pull answer without server time", { kind: "status", path: "/api/sync/pull", status: 200, body: { projects: [] } }, `Réception cloud : ${PULL_WITHOUT_SERVER_TIME}`],
    ["an unreachable status", { kind: "drop", path: "/api/sync/status" }, "Réseau indisponible ou statut sync inaccessible"],
  ] as const)("keeps the queue and last_pull_at after %s", async (_name, fault, text) => {
    const ids = await queuedProjects(2);
    const lastPull = await syncStateRepository.getLastPullAt();
    await env.cloud.control.addFault(fault);
    const result = await runFullSync();
    expect(result).toEqual({ ok: false, error: text });
    expect(await syncStateRepository.getLastSyncError()).toBe(result.error);
    expect(await syncStateRepository.getLastPullAt()).toBe(lastPull);
    if (fault.path !== "/api/sync/pull") expect(await queuedIds()).toEqual(ids);
    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    expect(await queuedIds()).toEqual([]);
  });

  it("refreshes the access token after a 401 and goes on", async () => {
    await queuedProjects(1);
    await env.cloud.control.expireAccess();
    expect(await runFullSync()).toEqual({ ok: true });
    const paths = (await env.cloud.control.requests()).map((r) => `${r.path} ${r.status}`);
    expect(paths.slice(0, 3)).toEqual(["/api/sync/status 401", "/api/auth/refresh 200", "/api/sync/status 200"]);
    expect(await queuedIds()).toEqual([]);
  });

  it("stops before pushing when the cloud asks to sign in again, or the account has no organisation", async () => {
    const ids = await queuedProjects(1);
    await env.cloud.control.setSyncStatus({ forceRelogin: true });
    expect(await runFullSync()).toEqual({ ok: false, error: "Reconnexion requise (7 jours hors ligne)" });
    await env.cloud.control.setSyncStatus({ forceRelogin: false });
    await env.cloud.control.addFault({ kind: "status", path: "/api/sync/status", status: 200, body: { organizationId: null, forceRelogin: false } });
    expect(await runFullSync({ manual: true })).toEqual({ ok: false, error: "Compte sans organisation" });
    expect(await pushSizes()).toEqual([]);
    expect(await queuedIds()).toEqual(ids);
  });
});

describe("changes the cloud does not answer", () => {
  /** Three projects on the cloud, then queued: an edit of the first, the deletion of the second, an edit of the third. */
  async function changesOfSyncedRows(): Promise<string[]> {
    const ids = await queuedProjects(3);
    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    resetSyncEngineState();
    await projectsRepository.update(ids[0], { name: "Renommé hors ligne" });
    await projectsRepository.softDelete(ids[1]);
    await projectsRepository.update(ids[2], { city: "Lyon" });
    await syncQueueRepository.upsert("project", ids[0], "upsert");
    await syncQueueRepository.upsert("project", ids[1], "delete");
    await syncQueueRepository.upsert("project", ids[2], "upsert");
    await env.cloud.control.clearRequests();
    return ids;
  }

  const cloudProject = async (localId: string) => (await env.cloud.control.syncRecords("project")).find((record) => record.localId === localId);

  it("keeps an unanswered edit and deletion of rows already on the cloud queued, and sends them again", async () => {
    const ids = await changesOfSyncedRows();
    for (const localId of ids.slice(0, 2)) await env.cloud.control.addPushBehaviour({ kind: "unanswered", entity: "project", localId });
    expect(await runFullSync()).toEqual({ ok: true });
    expect(await queuedIds()).toEqual(ids.slice(0, 2).sort());
    expect(getSyncLogLines().some((line) => line.includes("Push partiellement accepté") && line.includes('"unanswered":2'))).toBe(true);
    expect(syncStateLabel(await getSyncSnapshot(), null)).toBe("2 modification(s) en attente");
    expect(await cloudProject(ids[0])).not.toMatchObject({ name: "Renommé hors ligne" });

    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    expect(await queuedIds()).toEqual([]);
    expect(await cloudProject(ids[0])).toMatchObject({ name: "Renommé hors ligne" });
    expect((await cloudProject(ids[1]))?.deletedAt).toEqual(expect.any(String));
  });

  it.each([
    ["an answer that names none of them", { behaviour: { kind: "unanswered", times: 3 } }],
    ["a 200 answer with an HTML body", { fault: { kind: "status", path: "/api/sync/push", status: 200, rawBody: "<html><body>Maintenance</body></html>", headers: { "Content-Type": "text/html" } } }],
    ["a 200 answer with an empty body", { fault: { kind: "status", path: "/api/sync/push", status: 200, body: null } }],
  ] as const)("fails the push on %s, keeping every change queued", async (_name, answer) => {
    const ids = await changesOfSyncedRows();
    if ("behaviour" in answer) await env.cloud.control.addPushBehaviour(answer.behaviour);
    else await env.cloud.control.addFault(answer.fault);
    expect(await runFullSync()).toEqual({ ok: false, error: PUSH_WITHOUT_ACK });
    expect(await queuedIds()).toEqual(ids);
    expect(await getSyncSnapshot()).toMatchObject({ lastSyncError: PUSH_WITHOUT_ACK, pendingCount: 3 });
    expect(syncStateLabel(await getSyncSnapshot(), null)).toBe("Erreur");
    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    expect(await queuedIds()).toEqual([]);
    expect(await cloudProject(ids[2])).toMatchObject({ city: "Lyon" });
  });
});

describe("changes made while a push is in flight", () => {
  it("are pushed by the next run, never dropped by the ack of the earlier state", async () => {
    const [id] = await queuedProjects(1);
    await env.cloud.control.addFault({ kind: "delay", path: "/api/sync/push", delayMs: 800 });
    const run = runFullSync();
    await vi.waitFor(async () => expect(await pushSizes()).toEqual([1]), { timeout: 5_000, interval: 20 });
    await projectsRepository.update(id, { name: "Nom changé pendant l'envoi" });
    await syncQueueRepository.upsert("project", id, "upsert");
    expect(await run).toEqual({ ok: true });
    expect(await queuedIds()).toEqual([id]);
    expect(await serverIdOf(id)).toEqual(expect.any(String));
    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    expect(await queuedIds()).toEqual([]);
    const [record] = await env.cloud.control.syncRecords("project");
    expect(record).toMatchObject({ localId: id, name: "Nom changé pendant l'envoi" });
  });

  it("leave two overlapping pushes harmless: acks and removals repeat without effect", async () => {
    const ids = await queuedProjects(4);
    const [a, b] = await Promise.all([pushQueuedMutations(engineExchange), pushQueuedMutations(engineExchange)].map((p) => p.catch((e) => e)));
    expect([a, b]).toEqual([0, 0]);
    expect(await queuedIds()).toEqual([]);
    for (const id of ids) expect(await serverIdOf(id)).toEqual(expect.any(String));
    expect(await env.cloud.control.syncRecords("project")).toHaveLength(4);
  });
});

describe("pull", () => {
  it("skips a record the database refuses with a warning naming it, applies the rest and moves last_pull_at on", async () => {
    const secret = "Code portail 4521";
    const company = (localId: string, name: unknown) => ({ localId, projectLocalId: "p-1", name, notes: secret, isActive: true });
    await env.cloud.control.seedSyncRecords("project", [{ localId: "p-1", name: "Chantier A", status: "active" }]);
    await env.cloud.control.seedSyncRecords("company", [company("c-before", "Maçonnerie Dupont"), company("c-null", null), company("c-object", { text: secret }), company("c-after", "Couverture Leroy")]);
    await env.cloud.control.seedSyncRecords("meeting", [{ localId: "m-1", projectLocalId: "p-1", number: 1, meetingDate: "2026-03-02", status: "draft" }]);
    const companies = async () => (await (await getDb()).getAllAsync<{ id: string; name: string }>("SELECT id, name FROM companies ORDER BY id;")).map((row) => `${row.id} ${row.name}`);

    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    expect(await companies()).toEqual(["c-after Couverture Leroy", "c-before Maçonnerie Dupont"]);
    expect(await (await getDb()).getFirstAsync("SELECT id FROM meetings;")).toEqual({ id: "m-1" });
    const firstPull = await syncStateRepository.getLastPullAt();
    expect(firstPull).toEqual(expect.any(String));

    // A refused change of a row already here, then a record that follows it.
    await env.cloud.control.seedSyncRecords("company", [company("c-before", null), company("c-late", "Plomberie Martin")]);
    expect(await runFullSync({ manual: true })).toEqual({ ok: true });
    expect(await companies()).toEqual(["c-after Couverture Leroy", "c-before Maçonnerie Dupont", "c-late Plomberie Martin"]);
    expect(await syncStateRepository.getLastPullAt()).not.toBe(firstPull);

    const refused = getSyncLogLines().filter((line) => line.includes("[WARN] Pull ignoré : enregistrement refusé par la base"));
    expect(refused.map((line) => JSON.parse(line.slice(line.indexOf("{"))))).toEqual([
      { entity: "company", localId: "c-null" },
      { entity: "company", localId: "c-object" },
      { entity: "company", localId: "c-before" },
    ]);
    expect(getSyncLogLines().some((line) => line.includes(secret))).toBe(false);
  });

  it("reports progress every 50 records and stores serverTime as last_pull_at", async () => {
    const records = Array.from({ length: 120 }, (_, i) => ({ localId: `p-${i}`, updatedAt: "2026-03-01T10:00:00.000Z", name: `Chantier distant ${i}`, status: "active" }));
    await env.cloud.control.seedSyncRecords("project", records, 1);
    const pulls: string[] = [];
    const stop = subscribeSyncProgress((p) => p.phase === "pull" && pulls.push(p.detail ?? ""));
    expect(await runFullSync({ manual: true, fullPull: true })).toEqual({ ok: true });
    stop();
    expect(pulls.slice(0, 3)).toEqual(["50/120", "100/120", "120/120"]);
    const [pull] = await env.cloud.control.requests("/api/sync/pull");
    expect(await syncStateRepository.getLastPullAt()).toEqual(expect.any(String));
    expect(pull.status).toBe(200);
    expect((await (await getDb()).getFirstAsync("SELECT COUNT(*) AS n FROM projects;"))!.n).toBe(120);
  });
});
