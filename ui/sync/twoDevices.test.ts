// Two computers of one account, each a harness with its own folders, and
// one fake cloud: what one does reaches the other after its run.

import { afterAll, beforeAll, beforeEach, expect, it, vi } from "vitest";

import { getDb } from "../data/account/accountDb";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { observationsRepository } from "../data/repositories/observationsRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { makeMeeting, makeObservation, makeProject } from "../data/testing/repoFixtures";
import { startHarness } from "../../tests/harness/harness.mjs";
import { harness as firstHarness } from "../../tests/harness/setup";
import { runFullSync } from "./syncEngine";
import { switchToComputer } from "./testing/devices";
import { useSyncTestEnv } from "./testing/syncTestEnv";
import { oprObservationEventsRepository, oprObservationsRepository } from "../data/repositories/opr/oprObservationsRepository";
import { createOprSession } from "../opr/sessionService";
import { applyPulledRecord } from "./pullMerge";

type Harness = Awaited<ReturnType<typeof startHarness>>;

const env = useSyncTestEnv({ queueChanges: true });
let secondHarness: Harness;

beforeAll(async () => {
  secondHarness = await startHarness();
}, 30_000);

afterAll(async () => {
  await secondHarness?.stop();
});

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const first = () => switchToComputer(firstHarness);
const second = () => switchToComputer(secondHarness);

async function syncNow(): Promise<void> {
  expect(await runFullSync({ manual: true, fullPull: false })).toEqual({ ok: true });
}

const row = async (table: string, id: string) => (await getDb()).getFirstAsync<Record<string, unknown>>(`SELECT * FROM ${table} WHERE id = ?;`, [id]);

it("brings a project, a meeting and an observation to the other computer, with edits, deletions and changes made during a run", async () => {
  const project = await makeProject({ name: "École Jules Ferry", city: "Lyon" });
  const meeting = await makeMeeting(project.id, 1, "2026-06-02");
  const observation = await makeObservation(project.id, meeting.id, { rawText: "Reprendre l'enduit du hall" });
  await syncNow();

  await second();
  try {
    await syncNow();
    expect(await row("projects", project.id)).toMatchObject({ name: "École Jules Ferry", city: "Lyon", server_id: expect.any(String) });
    expect(await row("meetings", meeting.id)).toMatchObject({ project_id: project.id, number: 1, meeting_date: "2026-06-02" });
    expect(await row("observations", observation.id)).toMatchObject({ meeting_id: meeting.id, raw_text: "Reprendre l'enduit du hall", deleted_at: null });
    await projectsRepository.update(project.id, { name: "École Jules Ferry (extension)" });
    await syncNow();

    await first();
    await syncNow();
    expect(await row("projects", project.id)).toMatchObject({ name: "École Jules Ferry (extension)" });
    await observationsRepository.softDelete(observation.id);
    await syncNow();
    expect((await row("observations", observation.id))!.deleted_at).toEqual(expect.any(String));

    await second();
    await syncNow();
    expect((await row("observations", observation.id))!.deleted_at).toEqual(expect.any(String));

    await env.cloud.control.addFault({ kind: "delay", path: "/api/sync/push", delayMs: 600 });
    await projectsRepository.update(project.id, { city: "Villeurbanne" });
    const run = runFullSync({ manual: true });
    await vi.waitFor(async () => expect(await env.cloud.control.requests("/api/sync/push")).not.toHaveLength(0), { timeout: 10_000, interval: 20 });
    await meetingsRepository.update(meeting.id, { title: "Réunion modifiée pendant l'envoi" });
    expect(await run).toEqual({ ok: true });
    await syncNow();

    await first();
    await syncNow();
    expect(await row("projects", project.id)).toMatchObject({ city: "Villeurbanne" });
    expect(await row("meetings", meeting.id)).toMatchObject({ title: "Réunion modifiée pendant l'envoi" });
  } finally {
    await first();
  }
}, 60_000);

it("settles a deletion on one computer and a later edit of the same row on the other on the deletion, on both and on the cloud", async () => {
  const project = await makeProject({ name: "Résidence les Tilleuls" });
  const meeting = await makeMeeting(project.id, 1, "2026-06-02");
  const observation = await makeObservation(project.id, meeting.id, { rawText: "Joint de dilatation à reprendre" });
  await syncNow();
  const cloudCopy = async () => (await env.cloud.control.syncRecords("observation")).find((record) => record.localId === observation.id);

  await second();
  try {
    await syncNow();
    await first();
    await observationsRepository.softDelete(observation.id);
    await syncNow();
    expect((await cloudCopy())?.deletedAt).toEqual(expect.any(String));

    // Edited later on the second computer, which has not received the deletion yet.
    await second();
    await observationsRepository.update(observation.id, { rawText: "Joint repris, à contrôler" });
    await syncNow();
    expect((await cloudCopy())?.deletedAt).toBeNull();

    // The first computer keeps its deletion and sends it again, dated after the edit.
    await first();
    await syncNow();
    expect((await row("observations", observation.id))!.deleted_at).toEqual(expect.any(String));
    await syncNow();
    expect((await cloudCopy())?.deletedAt).toEqual(expect.any(String));

    await second();
    await syncNow();
    expect((await row("observations", observation.id))!.deleted_at).toEqual(expect.any(String));
  } finally {
    await first();
  }
}, 60_000);

it("brings an inspection session, a reservation moved twice and its events in order, and never rewrites a stored event", async () => {
  const project = await makeProject({ name: "Crèche des Tilleuls", reference: "CRE-01" });
  const session = await createOprSession({ projectId: project.id });
  const reservation = await oprObservationsRepository.create({ sessionId: session.id, sequence: 1, nature: "defect", findingText: "Plinthe décollée" });
  await oprObservationsRepository.transitionStatus(reservation.id, { toStatus: "correction_declared", occurredAt: "2099-01-02T08:00:00.000Z" });
  await oprObservationsRepository.transitionStatus(reservation.id, { toStatus: "to_check", occurredAt: "2099-01-03T08:00:00.000Z" });
  const sent = await oprObservationEventsRepository.findByObservationId(reservation.id);
  await syncNow();
  expect(await (await getDb()).getFirstAsync("SELECT COUNT(*) AS n FROM sync_queue WHERE entity LIKE 'opr_%';")).toEqual({ n: 0 });

  await second();
  try {
    await syncNow();
    expect(await row("opr_sessions", session.id)).toMatchObject({ project_id: project.id, sequence: 1, reference: session.reference, status: "draft", server_id: expect.any(String) });
    expect(await row("opr_observations", reservation.id)).toMatchObject({ session_id: session.id, status: "to_check", correction_declared_at: "2099-01-02T08:00:00.000Z" });
    const received = await oprObservationEventsRepository.findByObservationId(reservation.id);
    expect(received.map((e) => [e.id, e.commandId, e.eventType, e.fromStatus, e.toStatus])).toEqual(sent.map((e) => [e.id, e.commandId, e.eventType, e.fromStatus, e.toStatus]));

    const stored = await row("opr_observation_events", sent[1].id);
    await applyPulledRecord("opr_observation_event", {
      id: String(stored!.server_id),
      localId: sent[1].id,
      commandId: sent[1].commandId,
      observationLocalId: reservation.id,
      eventType: "lifted",
      comment: "réécrit",
      occurredAt: "2099-02-01T00:00:00.000Z",
      updatedAt: "2100-01-01T00:00:00.000Z",
      version: 9,
    });
    expect(await row("opr_observation_events", sent[1].id)).toEqual(stored);
    expect(await runFullSync({ manual: true, fullPull: true })).toEqual({ ok: true });
    expect(await row("opr_observation_events", sent[1].id)).toEqual(stored);
  } finally {
    await first();
  }
}, 60_000);
