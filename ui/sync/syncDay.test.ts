// A working day on two computers shared by two accounts of two organisations,
// against one fake cloud that now and then refuses or does not answer: edits,
// deletions, a lot taken away from a company, sign-outs and sign-ins. At the
// end every change is on the cloud once, each account's database holds only
// its own organisation's rows and the card reads "À jour".

import { cleanup, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from "vitest";

import { bindAccountDb, getDb, unbindAccountDb } from "../data/account/accountDb";
import { companiesRepository } from "../data/repositories/companiesRepository";
import { lotsRepository } from "../data/repositories/lotsRepository";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { observationsRepository } from "../data/repositories/observationsRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { makeCompany, makeMeeting, makeObservation, makeProject } from "../data/testing/repoFixtures";
import { TEST_USER } from "../data/testing/repoTestEnv";
import type { AuthContextValue } from "../shell/auth/AuthProvider";
import { authService, type AuthUser } from "../shell/auth/authService";
import { DEMO_CREDENTIALS } from "../shell/testing/cloudTestEnv";
import { startHarness } from "../../tests/harness/harness.mjs";
import { harness as firstHarness } from "../../tests/harness/setup";
import { syncStateLabel } from "./SyncPanel";
import { getSyncSnapshot, resetSyncEngineState, runFullSync, stopSessionSync } from "./syncEngine";
import { authState, renderSyncCard } from "./testing/renderSyncCard";
import { useSyncTestEnv } from "./testing/syncTestEnv";

type Harness = Awaited<ReturnType<typeof startHarness>>;
type Computer = { url: string; token: string };
interface Account {
  id: string;
  organization: number;
  credentials: { email: string; password: string };
}

const env = useSyncTestEnv({ queueChanges: true });
const A: Account = { id: TEST_USER, organization: 1, credentials: DEMO_CREDENTIALS };
const OTHER = { email: "second.compte@corvalinde.test", password: "second-compte-31", id: 32, organization_id: 2 };
const B: Account = { id: String(OTHER.id), organization: 2, credentials: { email: OTHER.email, password: OTHER.password } };

let secondHarness: Harness;
let here: { computer: Computer; account: Account };

beforeAll(async () => {
  secondHarness = await startHarness();
}, 30_000);

afterEach(() => cleanup());

afterAll(async () => {
  await secondHarness?.stop();
});

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  await env.cloud.control.seedAccount(OTHER);
  here = { computer: firstHarness, account: A };
});

/**
 * Goes to `account` on `computer`. On the same computer the account in use
 * signs out first as the program does; another computer keeps its own session.
 */
async function use(computer: Computer, account: Account): Promise<void> {
  if (computer === here.computer && account === here.account) return;
  if (computer === here.computer) {
    await stopSessionSync();
    await authService.logout();
  } else {
    resetSyncEngineState();
  }
  await unbindAccountDb();
  window.__CORVALINDE_BRIDGE__ = Object.freeze({ endpoint: `${computer.url}/ipc/`, headers: Object.freeze({ "X-Harness-Token": computer.token }) });
  await authService.login(account.credentials);
  await bindAccountDb(account.id);
  here = { computer, account };
}

/** A run that the cloud's fault makes fail. */
async function failedRun(): Promise<void> {
  expect((await runFullSync({ manual: true })).ok).toBe(false);
}

/** Runs until nothing is left queued; the last run succeeds. */
async function settle(): Promise<void> {
  for (let run = 0; run < 5; run++) {
    const result = await runFullSync({ manual: true });
    if (result.ok && (await syncQueueRepository.list()).length === 0) return;
  }
  expect(await syncQueueRepository.list()).toEqual([]);
  expect(await runFullSync({ manual: true })).toEqual({ ok: true });
}

const VRD = "lot_01_vrd";
const DEMOLITION = "lot_02_demolition_curage";
const MASONRY = "lot_03_go_maconnerie";

const localIds = async (table: string) => (await (await getDb()).getAllAsync<{ id: string }>(`SELECT id FROM ${table} ORDER BY id;`)).map((r) => r.id);
const row = async (table: string, id: string) => (await getDb()).getFirstAsync<Record<string, unknown>>(`SELECT * FROM ${table} WHERE id = ?;`, [id]);

/** The sign-in state the card is rendered in. */
function signedIn(account: Account): AuthContextValue {
  const user = { id: Number(account.id), email: account.credentials.email, organization_id: account.organization } as AuthUser;
  return authState(user);
}

/** How many times a change of this local id went out. */
async function timesPushed(localId: string): Promise<number> {
  const requests = await env.cloud.control.requests("/api/sync/push");
  return requests.flatMap((request) => (request.body as { mutations: { localId: string }[] }).mutations).filter((m) => m.localId === localId).length;
}

/** The state line of the status card. */
const cardState = async () => syncStateLabel(await getSyncSnapshot(), null);

/** The organisation's cloud records of one entity, by local id; fails on a local id stored twice. */
async function cloudRecords(entity: string, organization: number): Promise<Map<string, { deletedAt: unknown } & Record<string, unknown>>> {
  const records = await env.cloud.control.syncRecords(entity, organization);
  const ids = records.map((r) => String(r.localId));
  expect(ids, `${entity} stored once per local id`).toEqual([...new Set(ids)]);
  return new Map(records.map((r) => [String(r.localId), r as { deletedAt: unknown } & Record<string, unknown>]));
}

/** The account's database after the day: only the given rows, nothing queued, no error, the card "À jour". */
async function expectSettled(account: Account, rows: Record<string, string[]>): Promise<void> {
  await use(here.computer, account);
  await settle();
  for (const [table, ids] of Object.entries(rows)) expect(await localIds(table), table).toEqual([...ids].sort());
  expect(await syncQueueRepository.list()).toEqual([]);
  expect(await syncStateRepository.getLastSyncError()).toBeNull();
  expect(await cardState()).toBe("À jour");
}

it("a day of two computers and two accounts with a cloud that fails now and then ends with every change on the cloud once and each account in its own database", async () => {
  const cloud = env.cloud.control;
  try {
    // Morning, first computer, account A: a project, a meeting, two observations, a company with two lots.
    const project = await makeProject({ name: "Groupe scolaire Pasteur", city: "Grenoble" });
    const meeting = await makeMeeting(project.id, 1, "2026-06-02");
    const kept = await makeObservation(project.id, meeting.id, { rawText: "Reprendre le ragréage" });
    const dropped = await makeObservation(project.id, meeting.id, { rawText: "Nettoyer la cour" });
    const company = await makeCompany("Terrassements Morel", null);
    await companiesRepository.replaceLots(company.id, [VRD, DEMOLITION]);
    await cloud.addFault({ kind: "status", path: "/api/sync/push", status: 500 });
    await failedRun();
    await settle();

    // Second computer, account A: receives it all, edits, deletes, takes a lot away; the cloud leaves one edit unanswered.
    await use(secondHarness, A);
    await settle();
    expect(await row("observations", kept.id)).toMatchObject({ raw_text: "Reprendre le ragréage", deleted_at: null });
    expect((await companiesRepository.findLotIds(company.id)).sort()).toEqual([VRD, DEMOLITION]);
    await observationsRepository.update(kept.id, { rawText: "Ragréage repris, à contrôler" });
    await observationsRepository.softDelete(dropped.id);
    const custom = await lotsRepository.createCatalogLot("21", "Désenfumage", "chantier", 21);
    await companiesRepository.replaceLots(company.id, [VRD, custom.id]);
    await cloud.addPushBehaviour({ kind: "unanswered", entity: "observation", localId: kept.id });
    await runFullSync({ manual: true });
    expect((await syncQueueRepository.list()).map((entry) => entry.entityId)).toContain(kept.id);
    expect(await cardState()).not.toBe("À jour");
    // An answer in HTML acknowledges nothing.
    await projectsRepository.update(project.id, { city: "Échirolles" });
    await cloud.addFault({ kind: "status", path: "/api/sync/push", status: 200, rawBody: "<html><body>Maintenance</body></html>", headers: { "Content-Type": "text/html" } });
    await failedRun();
    expect(await cardState()).toBe("Erreur");
    await settle();

    // First computer, account A: an edit whose push is still on its way when A signs out and B signs in.
    await use(firstHarness, A);
    await settle();
    await projectsRepository.update(project.id, { name: "Groupe scolaire Pasteur (extension)" });
    await cloud.addFault({ kind: "delay", path: "/api/sync/push", delayMs: 1_500 });
    const outlived = runFullSync({ manual: true });
    await vi.waitFor(async () => expect(await cloud.faults()).toEqual([]), { timeout: 10_000, interval: 20 });
    await use(firstHarness, B);
    expect(await outlived).toEqual({ ok: false });
    expect(await localIds("projects")).toEqual([]);

    // B works on the first computer; its pull is answered late.
    const projectB = await makeProject({ name: "Résidence du Parc", city: "Annecy" });
    const meetingB = await makeMeeting(projectB.id, 1, "2026-06-03");
    const observationB = await makeObservation(projectB.id, meetingB.id, { rawText: "Garde-corps à fixer" });
    const companyB = await makeCompany("Maçonnerie Blanc", null);
    await companiesRepository.replaceLots(companyB.id, [MASONRY]);
    await cloud.addFault({ kind: "late", path: "/api/sync/pull", delayMs: 800 });
    await cloud.addPushBehaviour({ kind: "refuse", entity: "company_lot", reasonCode: "TEMPORARY", message: "Réessayez plus tard." });
    await settle();
    // The refused link went again.
    expect(await timesPushed(`${companyB.id}|${MASONRY}`)).toBe(2);
    const cancelled = await makeMeeting(projectB.id, 2, "2026-06-10");
    await settle();
    await meetingsRepository.softDelete(cancelled.id);
    await settle();

    // Second computer, A again, during a push that is delayed: an edit made while it is out reaches the cloud afterwards.
    await use(secondHarness, A);
    await cloud.addFault({ kind: "delay", path: "/api/sync/push", delayMs: 600 });
    await meetingsRepository.update(meeting.id, { title: "Réunion de chantier n°1" });
    const run = runFullSync({ manual: true });
    await vi.waitFor(async () => expect(await cloud.faults()).toEqual([]), { timeout: 10_000, interval: 20 });
    await observationsRepository.update(kept.id, { rawText: "Ragréage contrôlé" });
    expect(await run).toEqual({ ok: true });
    await settle();

    // First computer: B signs out and A signs back in, pulling the day's changes of the second computer.
    await use(firstHarness, A);
    await cloud.addFault({ kind: "drop", path: "/api/sync/pull" });
    await failedRun();
    await settle();
    expect(await row("observations", kept.id)).toMatchObject({ raw_text: "Ragréage contrôlé", deleted_at: null });
    expect((await row("observations", dropped.id))!.deleted_at).toEqual(expect.any(String));
    expect(await row("projects", project.id)).toMatchObject({ name: "Groupe scolaire Pasteur (extension)", city: "Échirolles" });
    expect(await row("meetings", meeting.id)).toMatchObject({ title: "Réunion de chantier n°1" });
    expect((await companiesRepository.findLotIds(company.id)).sort()).toEqual([VRD, custom.id].sort());

    expect(await cloud.faults()).toEqual([]);

    // Evening: the cloud holds every change once, deletions as deletions, the removed link deleted.
    const observations = await cloudRecords("observation", A.organization);
    expect([...observations.keys()].sort()).toEqual([kept.id, dropped.id].sort());
    expect(observations.get(kept.id)).toMatchObject({ deletedAt: null, rawText: "Ragréage contrôlé" });
    expect(observations.get(dropped.id)!.deletedAt).toEqual(expect.any(String));
    const projects = await cloudRecords("project", A.organization);
    expect([...projects.keys()]).toEqual([project.id]);
    expect(projects.get(project.id)).toMatchObject({ name: "Groupe scolaire Pasteur (extension)", city: "Échirolles" });
    expect([...(await cloudRecords("meeting", A.organization)).keys()]).toEqual([meeting.id]);
    const links = await cloudRecords("company_lot", A.organization);
    expect(links.get(`${company.id}|${VRD}`)!.deletedAt).toBeNull();
    expect(links.get(`${company.id}|${DEMOLITION}`)!.deletedAt).toEqual(expect.any(String));
    expect(links.get(`${company.id}|${custom.id}`)!.deletedAt).toBeNull();
    expect([...(await cloudRecords("lot_catalog", A.organization)).keys()]).toEqual([custom.id]);
    const meetingsB = await cloudRecords("meeting", B.organization);
    expect([...meetingsB.keys()].sort()).toEqual([meetingB.id, cancelled.id].sort());
    expect(meetingsB.get(cancelled.id)!.deletedAt).toEqual(expect.any(String));
    expect([...(await cloudRecords("project", B.organization)).keys()]).toEqual([projectB.id]);
    expect([...(await cloudRecords("observation", B.organization)).keys()]).toEqual([observationB.id]);
    expect([...(await cloudRecords("company_lot", B.organization)).keys()]).toEqual([`${companyB.id}|${MASONRY}`]);

    // Each account's database, on each computer that used it, holds only its organisation's rows.
    const rowsOfA = { projects: [project.id], meetings: [meeting.id], observations: [kept.id, dropped.id], companies: [company.id] };
    await expectSettled(A, rowsOfA);
    await expectSettled(B, { projects: [projectB.id], meetings: [meetingB.id, cancelled.id], observations: [observationB.id], companies: [companyB.id] });
    await use(secondHarness, A);
    await expectSettled(A, rowsOfA);
    renderSyncCard(signedIn(A));
    const card = await screen.findByRole("region", { name: "Synchronisation" });
    await vi.waitFor(() => expect(within(card).getByText("État", { selector: "dt" }).nextElementSibling!.textContent).toBe("À jour"));
  } finally {
    await use(firstHarness, A);
  }
}, 120_000);
