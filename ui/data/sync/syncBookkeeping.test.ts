import { describe, expect, it } from "vitest";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { deferredPhotoLinks } from "./deferredPhotoLinks";
import { companyLotId, parseCompanyLotId, sortMutationsByEntityOrder } from "./syncEntities";
import { syncQueueRepository } from "./syncQueueRepository";
import { syncStateRepository } from "./syncStateRepository";
import { syncTombstonesRepository } from "./syncTombstonesRepository";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

describe("sync queue", () => {
  it("keeps one entry per row, with the latest operation and time", async () => {
    await syncQueueRepository.upsert("project", "p1", "upsert");
    const first = (await syncQueueRepository.list())[0];
    await new Promise((r) => setTimeout(r, 3));
    await syncQueueRepository.upsert(" project ", " p1 ", "upsert");
    await syncQueueRepository.upsert("project", "p1", "delete");
    const entries = await syncQueueRepository.list();
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ entity: "project", entityId: "p1", operation: "delete" });
    expect(entries[0].createdAt > first.createdAt).toBe(true);
  });

  it("keeps one entry, with the last operation, when changes of one row are queued together", async () => {
    await Promise.all([syncQueueRepository.upsert("observation", "o1", "upsert"), syncQueueRepository.upsert("observation", "o1", "delete")]);
    expect((await syncQueueRepository.list()).map((e) => [e.entityId, e.operation])).toEqual([["o1", "delete"]]);
  });

  it.each([
    ["projet", "x", "sync_queue : entité invalide (projet)"],
    ["  ", "x", "sync_queue : entité invalide (vide)"],
    ["photo", "  ", "sync_queue : entity_id vide"],
  ])("refuses entity %j id %j", async (entity, id, message) => {
    await expect(syncQueueRepository.upsert(entity, id, "upsert")).rejects.toThrow(message);
  });

  it("lists neither unknown entities nor blank ids, which stay in the table", async () => {
    await env.db.runAsync("INSERT INTO sync_queue (id, entity, entity_id, operation, created_at) VALUES ('q1', 'legacy_thing', 'a', 'upsert', '1'), ('q2', 'photo', '  ', 'upsert', '2');");
    await syncQueueRepository.upsert("photo", "ph1", "upsert");
    expect((await syncQueueRepository.list()).map((e) => e.entityId)).toEqual(["ph1"]);
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM sync_queue")).toEqual({ n: 3 });
  });
});

describe("tombstones and state", () => {
  it("adds, replaces and removes tombstones, trimming the server id", async () => {
    await syncTombstonesRepository.add("project", "p1", "  ");
    expect(await syncTombstonesRepository.getServerId("project", "p1")).toBeNull();
    await syncTombstonesRepository.add("project", "p1", " srv-9 ");
    expect(await syncTombstonesRepository.getServerId("project", "p1")).toBe("srv-9");
    await syncTombstonesRepository.remove("project", "p1");
    await syncTombstonesRepository.remove("project", "p1");
    expect(await syncTombstonesRepository.has("project", "p1")).toBe(false);
  });

  it("keeps the last error through a blank one and clears it on success", async () => {
    await syncStateRepository.markSyncError("  Réseau indisponible ");
    await syncStateRepository.markSyncError("  ");
    expect(await syncStateRepository.getLastSyncError()).toBe("Réseau indisponible");
    await syncStateRepository.markSyncOk("2026-01-01T00:00:00.000Z");
    expect(await syncStateRepository.getLastSyncError()).toBeNull();
    await syncStateRepository.set("initial_push_v2_done", "true");
    expect(await syncStateRepository.isInitialPushDone()).toBe(false);
  });
});

describe("deferred photo links", () => {
  it("links photos whose observation arrived (by local or server id), drops gone photos, keeps the rest", async () => {
    const t = "2026-01-01T00:00:00.000Z";
    await env.db.execAsync(`
INSERT INTO projects (id, name, status, created_at, updated_at) VALUES ('p', 'P', 'active', '${t}', '${t}');
INSERT INTO observations (id, project_id, raw_text, created_at, updated_at, server_id) VALUES ('o1', 'p', 'a', '${t}', '${t}', 'srv-o1'), ('o2', 'p', 'b', '${t}', '${t}', NULL);
INSERT INTO photos (id, project_id, local_uri, file_name, created_at, updated_at) VALUES ('ph1', 'p', '', 'a.jpg', '${t}', '${t}'), ('ph2', 'p', '', 'b.jpg', '${t}', '${t}'), ('ph3', 'p', '', 'c.jpg', '${t}', '${t}');`);
    await deferredPhotoLinks.deferPhotoObservationLink("ph1", "srv-o1");
    await deferredPhotoLinks.deferPhotoObservationLink("ph2", "o2");
    await deferredPhotoLinks.deferPhotoObservationLink("ph3", "srv-later");
    await deferredPhotoLinks.deferPhotoObservationLink("gone", "o1");
    expect(await deferredPhotoLinks.resolveDeferredPhotoLinks()).toEqual({ resolved: 2, remaining: 1 });
    const rows = await env.db.getAllAsync("SELECT id, observation_id FROM photos ORDER BY id");
    expect(rows).toEqual([
      { id: "ph1", observation_id: "o1" },
      { id: "ph2", observation_id: "o2" },
      { id: "ph3", observation_id: null },
    ]);
    expect(await syncStateRepository.get("deferred_photo_observation_links_json")).toBe('{"ph3":"srv-later"}');
    expect(env.mutations).toEqual([]);
  });

  it("keeps every link when resolving, deferring and clearing run together", async () => {
    const t = "2026-01-01T00:00:00.000Z";
    await env.db.execAsync(`
INSERT INTO projects (id, name, status, created_at, updated_at) VALUES ('p', 'P', 'active', '${t}', '${t}');
INSERT INTO observations (id, project_id, raw_text, created_at, updated_at) VALUES ('o1', 'p', 'a', '${t}', '${t}');
INSERT INTO photos (id, project_id, local_uri, file_name, created_at, updated_at) VALUES ('ph1', 'p', '', 'a.jpg', '${t}', '${t}'), ('ph2', 'p', '', 'b.jpg', '${t}', '${t}'), ('ph3', 'p', '', 'c.jpg', '${t}', '${t}'), ('ph4', 'p', '', 'd.jpg', '${t}', '${t}');`);
    await deferredPhotoLinks.deferPhotoObservationLink("ph1", "o1");
    await deferredPhotoLinks.deferPhotoObservationLink("ph4", "srv-gone");
    await Promise.all([
      deferredPhotoLinks.resolveDeferredPhotoLinks(),
      deferredPhotoLinks.deferPhotoObservationLink("ph2", "srv-later"),
      deferredPhotoLinks.deferPhotoObservationLink("ph3", "srv-later"),
      deferredPhotoLinks.clearDeferredPhotoLink("ph4"),
    ]);
    expect(await env.db.getFirstAsync("SELECT observation_id FROM photos WHERE id = 'ph1'")).toEqual({ observation_id: "o1" });
    expect(JSON.parse((await syncStateRepository.get("deferred_photo_observation_links_json"))!)).toEqual({ ph2: "srv-later", ph3: "srv-later" });
  });

  it("reads invalid JSON as an empty map", async () => {
    await syncStateRepository.set("deferred_photo_observation_links_json", "{pas du json");
    expect(await deferredPhotoLinks.resolveDeferredPhotoLinks()).toEqual({ resolved: 0, remaining: 0 });
  });
});

describe("entity helpers", () => {
  it.each([
    ["c1|lot_01", { companyId: "c1", lotCatalogId: "lot_01" }],
    ["c1|a|b", { companyId: "c1", lotCatalogId: "a|b" }],
    ["|x", null],
    ["x|", null],
    ["x", null],
  ])("parses %j", (text, expected) => {
    expect(parseCompanyLotId(text)).toEqual(expected);
  });

  it("builds link ids and sorts mutations by entity order, stably", () => {
    expect(companyLotId("c", "l")).toBe("c|l");
    const sorted = sortMutationsByEntityOrder([
      { entity: "photo", n: 1 },
      { entity: "project", n: 2 },
      { entity: "meeting", n: 3 },
      { entity: "photo", n: 4 },
    ]);
    expect(sorted.map((m) => m.n)).toEqual([2, 3, 1, 4]);
  });
});
