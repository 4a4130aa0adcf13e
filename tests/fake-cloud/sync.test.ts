// @vitest-environment node
// The fake cloud's synchronisation routes over real HTTP on the loopback address.
import { beforeEach, describe, expect, it } from "vitest";
import type { FakeCloudControl } from "./control-client.mjs";
import { PAYLOAD_FIELDS } from "./lib/sync-schema.mjs";
import { cloudCall, useFakeCloud } from "./test-helpers";

const ALICE = { email: "alice@example.test", password: "alice-pass", organization_id: 7 };
const CAROL = { email: "carol@example.test", password: "carol-pass", organization_id: 7 };
const DAN = { email: "dan@example.test", password: "dan-pass", organization_id: 8 };
const NOORG = { email: "solo@example.test", password: "solo-pass", organization_id: null };

const fixture = useFakeCloud([ALICE, CAROL, DAN, NOORG]);
let control: FakeCloudControl;

async function token(email: string, password: string): Promise<string> {
  const answer = await cloudCall(fixture.cloud.url, "POST", "/api/auth/login", { body: { email, password, client_platform: "desktop", device_label: "PC" } });
  return (answer.body as { access: string }).access;
}

const call = (access: string, method: "GET" | "POST", path: string, body?: unknown) => cloudCall(fixture.cloud.url, method, path, { token: access, body });

const T1 = "2026-03-01T10:00:00.000Z";
const T2 = "2026-03-02T10:00:00.000Z";

const PROJECT_DATA = { ...Object.fromEntries(Object.keys(PAYLOAD_FIELDS.project).map((field) => [field, null])), name: "Chantier A", city: "Lyon", status: "active" };

const project = (localId: string, updatedAt = T1, data: Record<string, unknown> = {}) => ({ entity: "project", localId, op: "upsert", updatedAt, data: { ...PROJECT_DATA, ...data } });

let alice: string;
const push = (mutations: unknown[], access = alice) => call(access, "POST", "/api/sync/push", { mutations });
const pull = (body: Record<string, unknown> = {}, access = alice) => call(access, "POST", "/api/sync/pull", body);

beforeEach(async () => {
  control = fixture.control;
  alice = await token(ALICE.email, ALICE.password);
});

describe("sync status", () => {
  it("gives the organisation, the re-login flag, the last exchange and the storage", async () => {
    expect((await call(alice, "GET", "/api/sync/status")).body).toEqual({
      organizationId: 7,
      forceRelogin: false,
      lastServerSync: null,
      storage: { unlimited: false, quotaMb: 1024, usedMb: 0, remainingMb: 1024 },
    });
    await pull();
    await control.setSyncStatus({ forceRelogin: true, storage: { usedMb: 1000, remainingMb: 24 } });
    const status = (await call(alice, "GET", "/api/sync/status")).body;
    expect(status).toMatchObject({ forceRelogin: true, storage: { usedMb: 1000, remainingMb: 24 } });
    expect(Date.parse(status.lastServerSync)).toBeGreaterThan(0);
  });

  it("has no organisation for an account without one, which cannot push or pull", async () => {
    const solo = await token(NOORG.email, NOORG.password);
    expect((await call(solo, "GET", "/api/sync/status")).body.organizationId).toBeNull();
    expect(await push([], solo)).toEqual({ status: 403, body: { code: "NO_ORGANIZATION", message: expect.any(String) } });
    expect((await pull({}, solo)).status).toBe(403);
  });
});

describe("push and pull", () => {
  it("acknowledges mutations and gives them back in the pulled format", async () => {
    const answer = await push([project("p1")]);
    expect(answer).toEqual({ status: 200, body: { ack: [{ entity: "project", localId: "p1", serverId: expect.any(String), version: 1 }], errors: [] } });
    const pulled = (await pull()).body;
    expect(pulled.projects).toEqual([{ id: answer.body.ack[0].serverId, localId: "p1", version: 1, updatedAt: T1, ...PROJECT_DATA }]);
    expect(Object.keys(pulled)).toHaveLength(22);
    expect(pulled.meetings).toEqual([]);
    expect(Date.parse(pulled.serverTime)).toBeGreaterThan(0);
  });

  it("keeps the later version, counts versions, and marks deletes", async () => {
    await push([project("p1")]);
    await push([project("p1", T2, { name: "Renommé" })]);
    await push([project("p1", T1, { name: "Ancien" })]);
    expect((await pull()).body.projects[0]).toMatchObject({ name: "Renommé", version: 2, updatedAt: T2 });
    await push([{ entity: "project", localId: "p1", op: "delete", updatedAt: "2026-03-03T00:00:00.000Z" }]);
    expect((await pull()).body.projects[0]).toMatchObject({ version: 3, deletedAt: "2026-03-03T00:00:00.000Z" });
  });

  it("pulls only what changed after `since`, by the server clock", async () => {
    await control.setSyncClock({ now: "2026-05-01T08:00:00.000Z" });
    await push([project("p1")]);
    const first = (await pull()).body;
    expect(first.serverTime > "2026-05-01T08:00:00.000Z").toBe(true);
    expect((await pull({ since: first.serverTime })).body.projects).toEqual([]);
    await push([project("p2")]);
    expect((await pull({ since: first.serverTime })).body.projects.map((p: { localId: string }) => p.localId)).toEqual(["p2"]);
  });

  it("keeps each organisation's records apart and shares them within one", async () => {
    await push([project("p1")]);
    expect((await pull({}, await token(CAROL.email, CAROL.password))).body.projects).toHaveLength(1);
    expect((await pull({}, await token(DAN.email, DAN.password))).body.projects).toEqual([]);
  });

  it("names the server id of a photo's observation", async () => {
    await control.seedSyncRecords("observation", [{ localId: "o1", id: "srv-o1", rawText: "x" }], 7);
    await control.seedSyncRecords("photo", [{ localId: "ph1", observationLocalId: "o1", fileName: "a.jpg" }], 7);
    expect((await pull()).body.photos[0]).toMatchObject({ localId: "ph1", observationLocalId: "o1", observationServerId: "srv-o1" });
  });

  it("sends seeded records as given, hostile ones too", async () => {
    await control.seedSyncRecords("meeting", [{ localId: "../x", number: "3/../x", projectLocalId: "p1", version: 4 }], 7);
    expect((await pull()).body.meetings).toEqual([{ id: expect.any(String), localId: "../x", version: 4, updatedAt: expect.any(String), deletedAt: null, number: "3/../x", projectLocalId: "p1" }]);
  });
});

describe("push validation", () => {
  const valid = project("p1");
  it.each<[string, unknown, number, Record<string, string> | undefined]>([
    ["36 mutations", { mutations: Array.from({ length: 36 }, (_, i) => project(`p${i}`)) }, 413, undefined],
    ["an unknown top-level field", { mutations: [valid], extra: 1 }, 400, { extra: "unknown field" }],
    ["a snake_case payload field", { mutations: [{ ...valid, data: { ...valid.data, postal_code: "69000" } }] }, 400, { "mutations[0].data.postal_code": "unknown field" }],
    ["a missing payload field", { mutations: [{ ...valid, data: { ...valid.data, city: undefined } }] }, 400, { "mutations[0].data.city": "missing" }],
    ["a number sent as text", { mutations: [{ entity: "meeting", localId: "m", op: "upsert", updatedAt: T1, data: { projectLocalId: "p", number: "2", title: null, meetingDate: "2026-01-01", nextMeetingDate: null, nextMeetingTime: null, status: "draft", deletedAt: null } }] }, 400, { "mutations[0].data.number": "an integer" }],
    ["an unknown entity", { mutations: [{ ...valid, entity: "projet" }] }, 400, { "mutations[0].entity": "expected a sync entity" }],
    ["an upsert without data", { mutations: [{ ...valid, data: undefined }] }, 400, { "mutations[0].data": "expected an object" }],
    ["a time that is not one", { mutations: [{ ...valid, updatedAt: "hier" }] }, 400, { "mutations[0].updatedAt": "expected an ISO-8601 time" }],
    ["a delete with other data", { mutations: [{ entity: "observation", localId: "o", op: "delete", updatedAt: T1, data: { lotLocalId: "l" } }] }, 400, { "mutations[0].data.lotLocalId": "unknown field" }],
    ["a link id without its pair", { mutations: [{ entity: "company_lot", localId: "c1", op: "delete", updatedAt: T1 }] }, 400, { "mutations[0].localId": "expected company id|catalogue lot id" }],
  ])("refuses %s", async (_case, body, status, errors) => {
    const answer = await call(alice, "POST", "/api/sync/push", body);
    expect(answer.status).toBe(status);
    expect(answer.body.code).toBe(status === 413 ? "PAYLOAD_TOO_LARGE" : "VALIDATION_ERROR");
    if (errors) expect(answer.body.errors).toEqual(errors);
    expect((await control.syncRecords(undefined, 7)).length).toBe(0);
  });

  it("refuses a pull whose since is not a time", async () => {
    expect((await pull({ since: "hier" })).body).toMatchObject({ code: "VALIDATION_ERROR", errors: { since: expect.any(String) } });
  });
});

describe("push behaviours", () => {
  it("refuses, forgets or half-acknowledges the matching mutations", async () => {
    await control.addPushBehaviour({ kind: "refuse", localId: "p2", reasonCode: "FK_MISSING", message: "Parent absent" });
    await control.addPushBehaviour({ kind: "unanswered", localId: "p3" });
    await control.addPushBehaviour({ kind: "blankServerId", localId: "p4" });
    const answer = await push(["p1", "p2", "p3", "p4"].map((id) => project(id)));
    expect(answer.body).toEqual({
      ack: [
        { entity: "project", localId: "p1", serverId: expect.stringMatching(/.+/), version: 1 },
        { entity: "project", localId: "p4", serverId: "", version: 1 },
      ],
      errors: [{ entity: "project", localId: "p2", reason_code: "FK_MISSING", message: "Parent absent" }],
    });
    expect((await control.syncRecords("project", 7)).map((r) => r.localId)).toEqual(["p1", "p4"]);
    expect((await push([project("p2")])).body.errors).toEqual([]);
  });

  it.each([
    [200, { status: 200, body: { ack: [], errors: [expect.objectContaining({ localId: "p1" })], error: "Refus global" } }],
    [422, { status: 422, body: { code: "PUSH_REFUSED", message: "Refus global", errors: [expect.objectContaining({ localId: "p1" })], ack: [] } }],
  ])("refuses a whole request with status %i", async (status, expected) => {
    await control.addPushBehaviour({ kind: "refuseAll", status, message: "Refus global" });
    expect(await push([project("p1")])).toEqual(expected);
    expect((await push([project("p1")])).body.ack).toHaveLength(1);
  });

  it("drops the connection of a push through the general faults", async () => {
    await control.addFault({ kind: "drop", path: "/api/sync/push" });
    await expect(push([project("p1")])).rejects.toThrow();
  });
});
