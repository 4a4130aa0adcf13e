// The meeting page between two synchronisations: opening it only shows what
// the last pull brought, so a change made meanwhile on another device (here a
// deletion) is not undone by the next run.

import { configure, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { beforeEach, expect, it, vi } from "vitest";

import { getDb } from "../../data/account/accountDb";
import { syncQueueRepository } from "../../data/sync/syncQueueRepository";
import { runFullSync } from "../../sync/syncEngine";
import { useSyncTestEnv } from "../../sync/testing/syncTestEnv";
import { MeetingDetailPage } from "./MeetingDetailPage";

configure({ asyncUtilTimeout: 5000 });

const env = useSyncTestEnv({ queueChanges: true });

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const PULLED_AT = "2026-03-01T10:00:00.000Z";
const DELETED_AT = "2026-03-02T10:00:00.000Z";

const observation = (localId: string, rawText: string, over: Record<string, unknown> = {}) => ({
  localId,
  updatedAt: PULLED_AT,
  projectLocalId: "p-1",
  meetingLocalId: "m-1",
  rawText,
  status: "todo",
  priority: "normal",
  ...over,
});

const localObservations = async () =>
  (await getDb()).getAllAsync<{ id: string; display_order: number; updated_at: string; deleted_at: string | null }>("SELECT id, display_order, updated_at, deleted_at FROM observations ORDER BY id;");

it("writes nothing when opened, so a deletion made on another device meanwhile wins at the next run", async () => {
  await env.cloud.control.seedSyncRecords("project", [{ localId: "p-1", updatedAt: PULLED_AT, name: "Groupe scolaire", status: "active" }]);
  await env.cloud.control.seedSyncRecords("meeting", [{ localId: "m-1", updatedAt: PULLED_AT, projectLocalId: "p-1", number: 1, meetingDate: "2026-03-01", status: "draft" }]);
  // Two observations of one group without a display order: both arrive with order 0.
  await env.cloud.control.seedSyncRecords("observation", [observation("o-1", "Fissure au droit du linteau"), observation("o-2", "Nettoyer la zone de stockage")]);
  expect(await runFullSync({ manual: true })).toEqual({ ok: true });
  const pulled = await localObservations();
  expect(pulled).toEqual([
    { id: "o-1", display_order: 0, updated_at: PULLED_AT, deleted_at: null },
    { id: "o-2", display_order: 0, updated_at: PULLED_AT, deleted_at: null },
  ]);

  // Another device deletes the first one; this device has not pulled it yet.
  await env.cloud.control.seedSyncRecords("observation", [observation("o-1", "Fissure au droit du linteau", { updatedAt: DELETED_AT, deletedAt: DELETED_AT })]);

  render(
    <MemoryRouter initialEntries={["/projects/p-1/meetings/m-1"]}>
      <Routes>
        <Route path="/projects/:projectId/meetings/:meetingId" element={<MeetingDetailPage />} />
      </Routes>
    </MemoryRouter>,
  );
  const sections = await screen.findByRole("group", { name: "Sections de la réunion" });
  await waitFor(() => expect(within(sections).getByRole("button", { name: /^Observations/ }).textContent).toBe("Observations 2 élément(s)"));
  expect(await localObservations()).toEqual(pulled);
  await new Promise((resolve) => setTimeout(resolve, 200));
  expect(await syncQueueRepository.list()).toEqual([]);

  expect(await runFullSync({ manual: true })).toEqual({ ok: true });
  const [cloudCopy] = (await env.cloud.control.syncRecords("observation")).filter((record) => record.localId === "o-1");
  expect(cloudCopy.deletedAt).toBe(DELETED_AT);
  expect((await localObservations())[0]).toMatchObject({ id: "o-1", deleted_at: DELETED_AT });
});
