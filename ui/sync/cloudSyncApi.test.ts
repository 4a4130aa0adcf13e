import { beforeEach, describe, expect, it, vi } from "vitest";
import { bindAccountDb, getDb } from "../data/account/accountDb";
import type { Row } from "../data/db/dbAdapter";
import { useRepoTestEnvPerTest } from "../data/testing/repoTestEnv";
import { useFakeCloud } from "../../tests/fake-cloud/test-helpers";
import { cloudPayloads } from "./cloudPayloads";
import { BUSINESS_ENTITIES, SYNC_ENTITY_TABLES } from "./syncTables";
import { createCloudSyncApi, type CloudApiClient } from "./cloudSyncApi";
import type { SyncMutation } from "./cloudRecords";
import { mergePullResponse } from "./pullMerge";
import { withPullSession } from "./pullSession";
import { syncRows } from "./syncRows";
import { T0, T1, attendeeRow, companyRow, insertRows, lotRow, meetingRow, observationRow, photoRow, projectRow, reportRow } from "./testing/syncFixtures";
import { signInTestClient } from "./testing/testCloudClient";

const ACCOUNT = { email: "camille@example.test", password: "camille-pass", organization_id: 3 };

const cloud = useFakeCloud([ACCOUNT]);
useRepoTestEnvPerTest(() => undefined);

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const signIn = () => signInTestClient(cloud.cloud.url, ACCOUNT.email, ACCOUNT.password);

describe("cloud sync requests", () => {
  it("send the status, push and pull requests with their paths, bodies and time-outs", async () => {
    const calls: unknown[][] = [];
    const client: CloudApiClient = {
      get: async (...args: unknown[]) => (calls.push(["get", ...args]), null) as never,
      post: async (...args: unknown[]) => (calls.push(["post", ...args]), null) as never,
    };
    const api = createCloudSyncApi(client);
    await api.fetchStatus();
    await api.push([]);
    await api.pull("2026-01-01T00:00:00.000Z");
    await api.pull(null);
    const exchange = { withAuth: true, timeoutMs: 120_000 };
    expect(calls).toEqual([
      ["get", "/api/sync/status"],
      ["post", "/api/sync/push", { mutations: [] }, exchange],
      ["post", "/api/sync/pull", { since: "2026-01-01T00:00:00.000Z" }, exchange],
      ["post", "/api/sync/pull", {}, exchange],
    ]);
  });

  it("read the fields the program relies on from the fake cloud", async () => {
    const api = createCloudSyncApi(await signIn());
    expect(await api.fetchStatus()).toEqual({ organizationId: 3, forceRelogin: false, lastServerSync: null, storage: { unlimited: false, quotaMb: 1024, usedMb: 0, remainingMb: 1024 } });
    const pulled = await api.pull();
    expect(pulled).toMatchObject({ projects: [], oprSignatures: [], serverTime: expect.any(String) });
    await cloud.control.addFault({ kind: "status", path: "/api/sync/pull", status: 503 });
    await expect(api.pull(pulled!.serverTime as string)).rejects.toMatchObject({ code: "SERVICE_UNAVAILABLE", status: 503 });
  });
});

/** A site on the first device: one row of every site-meeting entity and the settings. */
async function seedSite(): Promise<void> {
  await (await getDb()).runAsync("INSERT INTO app_settings (id, mail_subject_template, mail_body_template, mail_default_cc_json, pdf_photos_per_page, created_at, updated_at) VALUES ('default', 'Objet', 'Corps', '[\"x@y.fr\"]', 3, ?, ?);", [T0, T1]);
  await insertRows("projects", [projectRow("p1", { city: "Lyon", client_email: "a@b.fr", description: "Groupe scolaire" })]);
  await insertRows("companies", [companyRow("c1", "p1", "Maçons", { trade: "GO", notes: "n" }), companyRow("c2", null, "Annuaire", { is_active: 0 })]);
  await insertRows("company_lots", [{ company_id: "c1", lot_catalog_id: "lot_03_go_maconnerie", created_at: T1 }]);
  await insertRows("lots", [lotRow("l1", "p1", { number: "03", name: "GO", company_id: "c1", display_order: 2, color: "#f00" })]);
  await insertRows("meetings", [meetingRow("m1", "p1", { number: 4, title: "R4", next_meeting_date: "2026-02-01", next_meeting_time: "09:30", status: "validated" })]);
  await insertRows("meeting_attendees", [attendeeRow("a1", "m1", { company_id: "c1", name: "Maçons", role: "Chef", attendance_status: "absent", next_meeting_convocation: "summoned" })]);
  await insertRows("observations", [
    observationRow("o0", "p1", "m1", { status: "done", marked_done_at_meeting_id: "m1" }),
    observationRow("o1", "p1", "m1", { lot_id: "l1", company_id: "c1", formatted_text: "F", status: "in_progress", priority: "urgent", due_date: "2026-03-01", carried_from_observation_id: "o0", pdf_strikethrough: 1, is_included_in_report: 0, display_order: 3, subcategory_id: "sub-1" }),
  ]);
  await insertRows("photos", [photoRow("ph1", "p1", { meeting_id: "m1", observation_id: "o1", caption: "Vue", is_included_in_report: 0, report_display_size: "large", local_uri: "/abs/ph1.jpg" })]);
  await insertRows("reports", [reportRow("r1", "p1", "m1", { number: 4, docx_file_name: "cr.docx", sent_at: T1 })]);
}

/** The mutations of every row of the site-meeting entities and the settings. */
async function allMutations(): Promise<SyncMutation[]> {
  const mutations: SyncMutation[] = [];
  for (const entity of BUSINESS_ENTITIES) {
    const ids = entity === "lot_catalog" ? [] : await syncRows.listUnsyncedIds(entity);
    for (const id of ids) mutations.push(await cloudPayloads.buildSyncMutation({ entity, entityId: id, operation: "upsert" }, await syncRows.findSyncRow(entity, id)));
  }
  return mutations;
}

const LOCAL_ONLY = new Set(["created_at", "cover_photo_uri", "attendance_reviewed_at", "local_uri", "annotations_json", "annotated_local_uri", "local_pdf_uri", "local_docx_uri", "ai_provider", "ai_base_url", "ai_model", "ui_readability_mode", "save_camera_photos_to_gallery", "pdf_header_logo_uri"]);

async function travelling(table: string): Promise<Row[]> {
  const rows = await (await getDb()).getAllAsync(`SELECT * FROM ${table} ORDER BY ${table === "company_lots" ? "company_id, lot_catalog_id" : "id"};`);
  return rows.map((row) => Object.fromEntries(Object.entries(row).filter(([column]) => !LOCAL_ONLY.has(column))));
}

describe("a site travelling through the cloud to a second device", () => {
  it("arrives with the same business values, ids and cloud identities", async () => {
    const api = createCloudSyncApi(await signIn());
    await seedSite();
    const mutations = await allMutations();
    expect(new Set(mutations.map((m) => m.entity))).toEqual(new Set(BUSINESS_ENTITIES.filter((e) => e !== "lot_catalog")));
    const answer = await api.push(mutations);
    expect(answer!.errors).toEqual([]);
    for (const ack of answer!.ack!) await syncRows.setEntityCloudMeta(ack.entity as SyncMutation["entity"], ack.localId, ack.serverId, ack.version);
    const tables = BUSINESS_ENTITIES.map((e) => SYNC_ENTITY_TABLES[e]).filter((t) => t !== "lot_catalog");
    const first = Object.fromEntries(await Promise.all(tables.map(async (t) => [t, await travelling(t)])));
    expect(Object.values(first).map((rows) => (rows as Row[]).length)).toEqual([1, 1, 2, 1, 1, 1, 1, 2, 1, 1]);

    await bindAccountDb("8");
    await withPullSession(async (session) => mergePullResponse(session, await api.pull()));
    const second = Object.fromEntries(await Promise.all(tables.map(async (t) => [t, await travelling(t)])));
    expect(second).toEqual(first);
    expect(await (await getDb()).getFirstAsync("SELECT local_uri FROM photos")).toEqual({ local_uri: "" });
  });
});
