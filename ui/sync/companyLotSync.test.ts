// Company-lot links and custom catalogue entries on their way to and from
// the fake cloud: removals reach it, a save writes and pushes only what
// changed, no saved link waits for a queue entry that never comes, and a
// catalogue entry made on another computer arrives with its links.

import { beforeEach, describe, expect, it, vi } from "vitest";

import { getDb } from "../data/account/accountDb";
import { setMutationListener } from "../data/db/mutations";
import { companiesRepository } from "../data/repositories/companiesRepository";
import { lotsRepository } from "../data/repositories/lotsRepository";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { DEFAULT_LOT_CATALOG } from "../data/catalog/lotCatalog";
import { makeCompany } from "../data/testing/repoFixtures";
import type { SyncMutation } from "./cloudRecords";
import { enqueueMutation, resetSyncEngineState, runFullSync, startSessionSync } from "./syncEngine";
import { useSyncTestEnv } from "./testing/syncTestEnv";

const env = useSyncTestEnv({ queueChanges: true });

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

async function syncNow(options: { fullPull?: boolean } = {}): Promise<void> {
  expect(await runFullSync({ manual: true, ...options })).toEqual({ ok: true });
}

const VRD = "lot_01_vrd";
const DEMOLITION = "lot_02_demolition_curage";
const MASONRY = "lot_03_go_maconnerie";

/** The links of the cloud, alive and deleted, by local id. */
async function cloudLinks(): Promise<{ alive: string[]; deleted: string[] }> {
  const records = await env.cloud.control.syncRecords("company_lot");
  const ids = (deleted: boolean) => records.filter((r) => (r.deletedAt !== null) === deleted).map((r) => String(r.localId)).sort();
  return { alive: ids(false), deleted: ids(true) };
}

async function localLinks(companyId: string): Promise<Array<Record<string, unknown>>> {
  return (await getDb()).getAllAsync("SELECT lot_catalog_id, created_at, server_id FROM company_lots WHERE company_id = ? ORDER BY lot_catalog_id;", [companyId]);
}

/** The mutations pushed since the requests were last cleared. */
async function pushedMutations(): Promise<SyncMutation[]> {
  const requests = await env.cloud.control.requests("/api/sync/push");
  return requests.flatMap((request) => (request.body as { mutations: SyncMutation[] }).mutations);
}

const link = (companyId: string, lotId: string) => `${companyId}|${lotId}`;

describe("links removed here", () => {
  it("are deleted on the cloud when taken away from a company, and a full pull does not bring them back", async () => {
    const company = await makeCompany("Terrassements Morel", null);
    await companiesRepository.replaceLots(company.id, [VRD, DEMOLITION]);
    await syncNow();
    expect((await cloudLinks()).alive).toEqual([link(company.id, VRD), link(company.id, DEMOLITION)].sort());

    await companiesRepository.replaceLots(company.id, [VRD]);
    await syncNow();
    expect(await cloudLinks()).toEqual({ alive: [link(company.id, VRD)], deleted: [link(company.id, DEMOLITION)] });
    await syncNow({ fullPull: true });
    expect(await companiesRepository.findLotIds(company.id)).toEqual([VRD]);
    expect(await syncQueueRepository.list()).toEqual([]);

    // Given back later, the link lives again on the cloud.
    await companiesRepository.replaceLots(company.id, [VRD, DEMOLITION]);
    await syncNow({ fullPull: true });
    expect((await cloudLinks()).alive).toEqual([link(company.id, VRD), link(company.id, DEMOLITION)].sort());
    expect((await companiesRepository.findLotIds(company.id)).sort()).toEqual([VRD, DEMOLITION]);
  }, 60_000);

  it("are deleted on the cloud with the custom catalogue entry that is retired", async () => {
    const entry = await lotsRepository.createCatalogLot("21", "Désenfumage", "chantier", 21);
    const first = await makeCompany("Air Sud", null);
    const second = await makeCompany("Ventilation Rhône", null);
    await companiesRepository.replaceLots(first.id, [entry.id, VRD]);
    await companiesRepository.replaceLots(second.id, [entry.id]);
    await syncNow();
    expect((await cloudLinks()).alive).toHaveLength(3);

    await lotsRepository.deactivateCatalogLot(entry.id);
    await syncNow();
    expect(await cloudLinks()).toEqual({ alive: [link(first.id, VRD)], deleted: [link(first.id, entry.id), link(second.id, entry.id)].sort() });
    const [catalogRecord] = await env.cloud.control.syncRecords("lot_catalog");
    expect(catalogRecord).toMatchObject({ localId: entry.id, deletedAt: expect.any(String) });
    await syncNow({ fullPull: true });
    expect(await companiesRepository.findLotIds(first.id)).toEqual([VRD]);
    expect(await companiesRepository.findLotIds(second.id)).toEqual([]);
  }, 60_000);
});

describe("saving a company's links", () => {
  it("writes and pushes only the links that changed; the kept ones keep their server id and creation time", async () => {
    const company = await makeCompany("Maçonnerie Favre", null);
    await companiesRepository.replaceLots(company.id, [VRD, DEMOLITION]);
    await syncNow();
    const before = await localLinks(company.id);
    expect(before.map((row) => row.server_id)).toEqual([expect.any(String), expect.any(String)]);

    await new Promise((resolve) => setTimeout(resolve, 5));
    await env.cloud.control.clearRequests();
    await companiesRepository.replaceLots(company.id, [DEMOLITION, MASONRY]);
    expect((await syncQueueRepository.list()).map((entry) => [entry.entityId, entry.operation]).sort()).toEqual(
      [
        [link(company.id, VRD), "delete"],
        [link(company.id, MASONRY), "upsert"],
      ].sort(),
    );
    await syncNow();
    expect((await pushedMutations()).map((m) => `${m.op} ${m.localId}`).sort()).toEqual([`delete ${link(company.id, VRD)}`, `upsert ${link(company.id, MASONRY)}`].sort());
    const after = await localLinks(company.id);
    expect(after.find((row) => row.lot_catalog_id === DEMOLITION)).toEqual(before.find((row) => row.lot_catalog_id === DEMOLITION));
    expect(await cloudLinks()).toEqual({ alive: [link(company.id, DEMOLITION), link(company.id, MASONRY)].sort(), deleted: [link(company.id, VRD)] });

    // Saving the same selection again changes and pushes nothing.
    await env.cloud.control.clearRequests();
    await companiesRepository.replaceLots(company.id, [MASONRY, DEMOLITION]);
    expect(await syncQueueRepository.list()).toEqual([]);
    expect(await localLinks(company.id)).toEqual(after);
  }, 60_000);
});

describe("a saved change whose queueing never ran", () => {
  it("still reaches the cloud: the links of a company are queued with the links themselves", async () => {
    const company = await makeCompany("Charpentes Girard", null);
    await syncNow();
    const lots = DEFAULT_LOT_CATALOG.filter((entry) => entry.category === "chantier").map((entry) => entry.id);
    expect(lots.length).toBeGreaterThanOrEqual(20);
    // The page is reloaded right after the save: the background queueing of the reported changes never happens.
    setMutationListener(() => undefined);
    await companiesRepository.replaceLots(company.id, lots);
    setMutationListener((entity, id, operation) => void enqueueMutation(entity, id, operation));

    await syncNow();
    expect((await cloudLinks()).alive).toEqual(lots.map((lotId) => link(company.id, lotId)).sort());
  }, 60_000);

  it("still reaches the cloud: an edit or a deletion of a row already there is queued with the row", async () => {
    const kept = await makeCompany("Électricité Blanc", null);
    const removed = await makeCompany("Serrurerie Noir", null);
    await syncNow();
    setMutationListener(() => undefined);
    await companiesRepository.update(kept.id, { phone: "04 78 00 00 00" });
    await companiesRepository.softDelete(removed.id);
    setMutationListener((entity, id, operation) => void enqueueMutation(entity, id, operation));

    await syncNow();
    const records = await env.cloud.control.syncRecords("company");
    expect(records.find((record) => record.localId === kept.id)).toMatchObject({ phone: "04 78 00 00 00", deletedAt: null });
    expect(records.find((record) => record.localId === removed.id)).toMatchObject({ deletedAt: expect.any(String) });
  }, 60_000);

  it("still reaches the cloud: a row that never reached it and has no entry is queued at the next start", async () => {
    const former = await makeCompany("Peintures Roux et fils", null);
    await syncNow();
    setMutationListener(() => undefined);
    const company = await makeCompany("Peintures Roux", null);
    setMutationListener((entity, id, operation) => void enqueueMutation(entity, id, operation));
    expect(await syncQueueRepository.list()).toEqual([]);

    await startSessionSync();
    resetSyncEngineState();
    expect((await syncQueueRepository.list()).map((entry) => `${entry.entity} ${entry.entityId} ${entry.operation}`)).toEqual([`company ${company.id} upsert`]);
    await syncNow();
    expect((await env.cloud.control.syncRecords("company")).map((record) => record.localId).sort()).toEqual([former.id, company.id].sort());
  }, 60_000);
});

describe("a catalogue entry made on another computer", () => {
  it("arrives with its links, and an entry matched by code keeps the local id", async () => {
    const company = await makeCompany("Plomberie Vidal", null);
    await syncNow();
    const [companyRecord] = await env.cloud.control.syncRecords("company");
    await env.cloud.control.seedSyncRecords("lot_catalog", [
      { id: "srv-cat-1", localId: "cat-made-elsewhere", version: 1, code: "21", name: "Désenfumage", category: "chantier", displayOrder: 21, isActive: true },
      { id: "srv-cat-2", localId: "cat-same-code", version: 1, code: "01", name: "VRD", category: "chantier", displayOrder: 1, isActive: true },
    ]);
    await env.cloud.control.seedSyncRecords("company_lot", [
      { id: "srv-link-1", localId: link(String(companyRecord.localId), "cat-made-elsewhere"), version: 1, companyLocalId: company.id, lotCatalogLocalId: "cat-made-elsewhere" },
    ]);

    await syncNow();
    const entries = await lotsRepository.findAllCatalogLots();
    expect(entries.find((entry) => entry.id === "cat-made-elsewhere")).toMatchObject({ code: "21", name: "Désenfumage", category: "chantier" });
    expect(entries.filter((entry) => entry.code === "01").map((entry) => entry.id)).toEqual([VRD]);
    expect(await localLinks(company.id)).toEqual([{ lot_catalog_id: "cat-made-elsewhere", created_at: expect.any(String), server_id: "srv-link-1" }]);
  }, 60_000);
});
