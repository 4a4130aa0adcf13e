import { describe, expect, it } from "vitest";
import { SYNC_ENTITY_ORDER } from "../data/sync/syncEntities";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { cloudPayloads, syncOperationForRow } from "./cloudPayloads";
import type { SyncEntity } from "./cloudRecords";
import { syncRows } from "./syncRows";
import { pullCheckpointsAllowed, resumePullCheckpoints, suspendPullCheckpoints } from "./pullCheckpoints";
import { isSystemCatalogId } from "./syncTables";
import { T0, T1, attendeeRow, companyRow, insertRows, lotRow, meetingRow, observationRow, photoRow, projectRow, reportRow } from "./testing/syncFixtures";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

/** One project with a company of each kind, a lot, a meeting, an attendee, an observation, a photo and a report. */
async function seedSite(): Promise<void> {
  await insertRows("projects", [projectRow("p1", { city: "Lyon", client_email: " a@b.fr ", cover_photo_uri: "/covers/x.jpg" })]);
  await insertRows("companies", [
    companyRow("c1", "p1", " Maçons Réunis ", { trade: "GO", postal_code: "69000" }),
    companyRow("c2", "p1", "Partie", { deleted_at: T1, is_active: 0 }),
    companyRow("c3", null, "Annuaire"),
  ]);
  await insertRows("lots", [lotRow("l1", "p1", { number: "03", name: "Gros œuvre", company_id: "c1", display_order: 2 }), lotRow("l2", "p1", { number: "PERSO_1", name: "Divers" }), lotRow("l3", "p1", { number: null, name: "Sans numéro" })]);
  await insertRows("meetings", [meetingRow("m1", "p1", { number: 3, title: "Réunion 3", next_meeting_time: "09:30", attendance_reviewed_at: T1 })]);
  await insertRows("meeting_attendees", [attendeeRow("a1", "m1", { company_id: "c1", name: "Jean" }), attendeeRow("a2", "m1", { company_id: "c2", name: "Parti" }), attendeeRow("a3", "m1", { name: "Invité" })]);
  await insertRows("observations", [
    observationRow("o1", "p1", "m1", { lot_id: "l1", company_id: "c1", formatted_text: "Mise en forme", status: "done", priority: "urgent", display_order: 4, pdf_strikethrough: 1, carried_from_observation_id: "o0", subcategory_id: "" }),
    observationRow("o2", "p1", "m1", { lot_id: "l3", company_id: "c2" }),
    observationRow("o3", "p1", null, { lot_id: "l2" }),
  ]);
  await insertRows("photos", [photoRow("ph1", "p1", { meeting_id: "m1", observation_id: "o1", caption: "Vue", local_uri: "/abs/ph1.jpg", annotations_json: "{}", report_display_size: "" })]);
  await insertRows("reports", [reportRow("r1", "p1", "m1", { number: 3, docx_file_name: "cr.docx", local_pdf_uri: "/abs/cr.pdf" })]);
  await insertRows("lot_catalog", [{ id: "cat_x", code: "PX1", name: "Spécial", category: "moe", display_order: 40, is_active: 0, created_at: T0, updated_at: T0 }]);
  await insertRows("company_lots", [{ company_id: "c1", lot_catalog_id: "lot_01_vrd", created_at: T1 }]);
}

const payloadOf = async (entity: SyncEntity, id: string) => cloudPayloads.buildSyncPayload(entity, (await syncRows.findSyncRow(entity, id))!);

describe("push payloads", () => {
  it.each<[SyncEntity, string, Record<string, unknown>]>([
    [
      "project",
      "p1",
      { name: "Chantier p1", reference: null, address: null, postalCode: null, city: "Lyon", clientName: null, clientEmail: " a@b.fr ", clientPhone: null, projectOwner: null, projectManager: null, description: null, status: "active", deletedAt: null },
    ],
    ["company", "c1", { projectLocalId: "p1", name: " Maçons Réunis ", trade: "GO", contactName: null, email: null, phone: null, address: null, postalCode: "69000", city: null, notes: null, isActive: true, deletedAt: null }],
    ["company", "c3", expect.objectContaining({ projectLocalId: null, name: "Annuaire" })],
    ["lot", "l1", { projectLocalId: "p1", companyLocalId: "c1", number: "03", name: "Gros œuvre", displayOrder: 2, color: null, deletedAt: null }],
    ["meeting", "m1", { projectLocalId: "p1", number: 3, title: "Réunion 3", meetingDate: "2026-01-05", nextMeetingDate: null, nextMeetingTime: "09:30", status: "draft", deletedAt: null }],
    [
      "meeting_attendee",
      "a1",
      { meetingLocalId: "m1", companyName: "Maçons Réunis", contactName: "Jean", name: "Jean", role: null, email: null, phone: null, presenceStatus: "present", currentMeetingConvocation: "summoned", nextMeetingConvocation: null, deletedAt: null },
    ],
    ["meeting_attendee", "a2", expect.objectContaining({ companyName: "" })],
    ["meeting_attendee", "a3", expect.objectContaining({ companyName: "Invité" })],
    [
      "observation",
      "o1",
      {
        projectLocalId: "p1",
        meetingLocalId: "m1",
        lotLocalId: "l1",
        companyLocalId: "c1",
        lotLabel: "03 - Gros œuvre",
        companyName: "Maçons Réunis",
        rawText: "Observation o1",
        formattedText: "Mise en forme",
        status: "done",
        priority: "urgent",
        dueDate: null,
        carriedFromObservationId: "o0",
        markedDoneAtMeetingId: null,
        pdfStrikethrough: true,
        isIncludedInReport: true,
        displayOrder: 4,
        subcategoryLocalId: null,
        deletedAt: null,
      },
    ],
    ["observation", "o2", expect.objectContaining({ lotLabel: "Sans numéro", companyName: "" })],
    ["observation", "o3", expect.objectContaining({ meetingLocalId: null, lotLabel: "PERSO_1 - Divers", companyLocalId: null })],
    ["photo", "ph1", { projectLocalId: "p1", meetingLocalId: "m1", observationLocalId: "o1", fileName: "ph1.jpg", caption: "Vue", isIncludedInReport: true, reportDisplaySize: null, deletedAt: null }],
    ["report", "r1", { projectLocalId: "p1", meetingLocalId: "m1", number: 3, title: "CR 1", fileName: "cr.pdf", docxFileName: "cr.docx", generatedAt: T0, sentAt: null, deletedAt: null }],
    ["company_lot", "c1|lot_01_vrd", { companyLocalId: "c1", lotCatalogLocalId: "lot_01_vrd" }],
    ["lot_catalog", "cat_x", { code: "PX1", name: "Spécial", category: "moe", displayOrder: 40, isActive: false, deletedAt: expect.stringMatching(/^\d{4}-.*Z$/) }],
  ])("%s %s", async (entity, id, expected) => {
    await seedSite();
    expect(await payloadOf(entity, id)).toEqual(expected);
  });

  it("leaves local-only columns out (paths, annotations, cover, review time)", async () => {
    await seedSite();
    const all = JSON.stringify([await payloadOf("project", "p1"), await payloadOf("photo", "ph1"), await payloadOf("report", "r1"), await payloadOf("meeting", "m1")]);
    for (const local of ["/covers/x.jpg", "/abs/", "annotations", "attendance", "created", "server", "cloudVersion"]) expect(all).not.toContain(local);
  });

  it("sends inspection rows with their fallbacks and account-relative file paths only", async () => {
    await insertRows("projects", [projectRow("p1")]);
    await insertRows("opr_sessions", [{ id: "s1", project_id: "p1", sequence: 1, reference: "OPR-0001", created_at: T0, updated_at: T1 }]);
    await insertRows("opr_observations", [{ id: "r1", session_id: "s1", sequence: 1, title: "Titre", description: null, finding_text: null, nature: "defect", created_at: T0, updated_at: T1 }]);
    await insertRows("opr_media", [
      { id: "m1", session_id: "s1", usage: "before", local_uri: `${env.root}/opr/a.jpg`, file_name: "a.jpg", created_at: T0, updated_at: T1 },
      { id: "m2", session_id: "s1", usage: "before", local_uri: "/elsewhere/b.jpg", file_name: "b.jpg", created_at: T0, updated_at: T1 },
    ]);
    expect(await payloadOf("opr_session", "s1")).toMatchObject({ projectLocalId: "p1", sequence: 1, reference: "OPR-0001", status: "draft", deletedAt: null });
    expect(await payloadOf("opr_observation", "r1")).toMatchObject({ sessionLocalId: "s1", title: "Titre", findingText: "Titre", requiredCorrectionText: null, displayOrder: 0 });
    expect([(await payloadOf("opr_media", "m1")).localUri, (await payloadOf("opr_media", "m2")).localUri]).toEqual(["opr/a.jpg", null]);
  });

  it("sends the settings row without its machine-only fields", async () => {
    await env.db.runAsync("INSERT INTO app_settings (id, mail_subject_template, mail_body_template, created_at, updated_at, ai_model, pdf_photos_per_page) VALUES ('default', 's', 'b', ?, ?, 'gpt-x', 2);", [T0, T0]);
    const payload = await payloadOf("app_setting", "default");
    expect(payload).toMatchObject({ pdfPhotosPerPage: 2, mailDefaultTo: [], enableAiRewrite: true });
    expect(Object.keys(payload)).not.toContain("aiModel");
  });
});

describe("operation and mutation of a queued change", () => {
  it.each<[string, SyncEntity, Record<string, unknown>, string, string]>([
    ["a live row", "project", { deleted_at: null }, "upsert", "upsert"],
    ["a queued delete", "project", { deleted_at: null }, "delete", "delete"],
    ["a soft-deleted row", "observation", { deleted_at: T1 }, "upsert", "delete"],
    ["an inactive catalogue entry", "lot_catalog", { is_active: 0 }, "upsert", "delete"],
    ["an append-only inspection row", "opr_observation_event", { deleted_at: T1 }, "delete", "upsert"],
  ])("%s", (_case, entity, row, queued, expected) => {
    expect(syncOperationForRow(entity, row, queued)).toBe(expected);
  });

  it("builds deletes with the parents of an existing row, none for a project or a missing row", async () => {
    await seedSite();
    await env.db.runAsync("UPDATE observations SET deleted_at = ? WHERE id = 'o3';", [T1]);
    await env.db.runAsync("UPDATE projects SET deleted_at = ? WHERE id = 'p1';", [T1]);
    const build = async (entity: SyncEntity, id: string, operation = "upsert") => cloudPayloads.buildSyncMutation({ entity, entityId: id, operation }, await syncRows.findSyncRow(entity, id));
    expect(await build("observation", "o3")).toEqual({ entity: "observation", localId: "o3", op: "delete", updatedAt: T0, data: { projectLocalId: "p1" } });
    expect(await build("project", "p1")).toEqual({ entity: "project", localId: "p1", op: "delete", updatedAt: T0 });
    const gone = await build("company_lot", "c1|lot_02_demolition_curage", "delete");
    expect(gone).toEqual({ entity: "company_lot", localId: "c1|lot_02_demolition_curage", op: "delete", updatedAt: expect.any(String) });
    expect(Date.now() - Date.parse(gone.updatedAt)).toBeLessThan(60_000);
    expect(await build("company_lot", "c1|lot_01_vrd")).toEqual({ entity: "company_lot", localId: "c1|lot_01_vrd", op: "upsert", updatedAt: T1, data: { companyLocalId: "c1", lotCatalogLocalId: "lot_01_vrd" } });
  });
});

describe("rows and cloud identity", () => {
  it("lists the rows that never reached the cloud, per entity rule", async () => {
    await seedSite();
    await env.db.runAsync("UPDATE projects SET server_id = 'srv-p1' WHERE id = 'p1';");
    await env.db.runAsync("UPDATE observations SET server_id = '  ' WHERE id = 'o1';");
    await env.db.runAsync("UPDATE observations SET deleted_at = ? WHERE id = 'o2';", [T1]);
    await insertRows("lot_catalog", [{ id: "cat_y", code: "PY", name: "Actif", is_active: 1, created_at: T0, updated_at: T0 }]);
    expect(await syncRows.listUnsyncedIds("project")).toEqual([]);
    expect(await syncRows.listUnsyncedIds("observation")).toEqual(["o1", "o3"]);
    expect(await syncRows.listUnsyncedIds("lot_catalog")).toEqual(["cat_y"]);
    expect(await syncRows.listUnsyncedIds("company_lot")).toEqual(["c1|lot_01_vrd"]);
    expect(await syncRows.listUnsyncedIds("app_setting")).toEqual([]);
    // All entities in one read: the same rows in entity order; the queued ones left out on demand.
    const perEntity = [];
    for (const entity of SYNC_ENTITY_ORDER) for (const id of await syncRows.listUnsyncedIds(entity)) perEntity.push({ entity, id });
    expect(await syncRows.listAllUnsynced()).toEqual(perEntity);
    await syncQueueRepository.queueAll([
      { entity: "observation", entityId: "o3", operation: "upsert" },
      { entity: "company_lot", entityId: "c1|lot_01_vrd", operation: "upsert" },
    ]);
    expect(await syncRows.listAllUnsynced({ unqueuedOnly: true })).toEqual(perEntity.filter(({ id }) => id !== "o3" && id !== "c1|lot_01_vrd"));
  });

  it.each([
    ["lot_01_vrd", true],
    [" LOT_12_x ", true],
    ["moe_architecte", true],
    ["MOE_architecte", false],
    ["lot_x", false],
    ["cat_x", false],
  ])("tells built-in catalogue id %j: %s", (id, expected) => {
    expect(isSystemCatalogId(id)).toBe(expected);
  });

  it("records server id and version without touching updated_at or the mutation hook; a link by its pair", async () => {
    await seedSite();
    await syncRows.setEntityCloudMeta("meeting", "m1", "srv-m1", 4);
    await syncRows.setEntityCloudMeta("company_lot", "c1|lot_01_vrd", "srv-l", undefined);
    await syncRows.setEntityCloudMeta("company_lot", "c1", "srv-bad", 1);
    expect(await env.db.getFirstAsync("SELECT server_id, cloud_version, updated_at FROM meetings WHERE id = 'm1'")).toEqual({ server_id: "srv-m1", cloud_version: 4, updated_at: T0 });
    expect(await env.db.getFirstAsync("SELECT server_id, cloud_version FROM company_lots")).toEqual({ server_id: "srv-l", cloud_version: 0 });
    expect(env.mutations).toEqual([]);
  });

  it("needs as many resumptions as suspensions before checkpoints run again", async () => {
    suspendPullCheckpoints();
    suspendPullCheckpoints();
    await resumePullCheckpoints(env.db);
    expect(pullCheckpointsAllowed()).toBe(false);
    await resumePullCheckpoints(env.db);
    expect(pullCheckpointsAllowed()).toBe(true);
    await resumePullCheckpoints(env.db);
    expect(pullCheckpointsAllowed()).toBe(true);
  });
});
