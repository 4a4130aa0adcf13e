import { readdirSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/db/dbAdapter";
import { photosRepository } from "../data/repositories/photosRepository";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { syncTombstonesRepository } from "../data/sync/syncTombstonesRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import type { CloudRecord, PullResponse } from "./cloudRecords";
import { applyPulledRecord, mergePullResponse } from "./pullMerge";
import { withPullSession } from "./pullSession";
import { T0, T1, T2, attendeeRow, companyRow, insertRows, lotRow, meetingRow, observationRow, photoRow, projectRow, tableRows } from "./testing/syncFixtures";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

interface Line {
  level: string;
  message: string;
  context?: Record<string, unknown>;
}
let lines: Line[];

beforeEach(() => {
  lines = [];
  for (const [method, level] of [
    ["log", "info"],
    ["warn", "warn"],
    ["error", "error"],
  ] as const) {
    vi.spyOn(console, method).mockImplementation((prefix: unknown, text: unknown, context?: unknown) => {
      if (prefix === "[Sync]") lines.push({ level, message: String(text).replace(/^\S+ /, ""), context: context as Record<string, unknown> | undefined });
    });
  }
});
afterEach(() => vi.restoreAllMocks());

const messages = () => lines.map((l) => l.message);
const pull = (response: PullResponse) => withPullSession((session) => mergePullResponse(session, response));
const snapshot = async () => {
  const tables = ["app_settings", "projects", "lot_catalog", "companies", "company_lots", "lots", "meetings", "meeting_attendees", "observations", "photos", "reports", "sync_state"];
  return Object.fromEntries(await Promise.all(tables.map(async (t) => [t, await tableRows(t)])));
};

/** Later than the built-in catalogue's own times. */
const LATER = "2030-01-01T00:00:00.000Z";

/** A whole site as another device pushed it; references name parents by local id or by server id. */
const SITE: PullResponse = {
  appSettings: [{ id: "srv-set", version: 2, updatedAt: T1, pdfPhotosPerPage: 2, mailDefaultTo: ["a@b.fr"], mailSubjectTemplate: "Objet" }],
  projects: [{ id: "srv-p1", localId: "p1", version: 1, updatedAt: T1, deletedAt: null, name: "Chantier distant", city: "Lyon", status: "active" }],
  lotCatalogs: [{ id: "srv-cat", localId: "their_vrd", version: 1, updatedAt: LATER, code: "01", name: "VRD et réseaux", category: "chantier", displayOrder: 1, isActive: true }],
  companies: [{ id: "srv-c1", localId: "c1", version: 1, updatedAt: T1, projectLocalId: "p1", name: "Maçons", isActive: true }],
  companyLots: [{ id: "srv-cl", localId: "c1|lot_01_vrd", version: 1, updatedAt: T1, companyLocalId: "c1", lotCatalogLocalId: "lot_01_vrd" }],
  lots: [{ id: "srv-l1", localId: "l1", version: 1, updatedAt: T1, projectLocalId: "p1", companyLocalId: "c1", number: "03", name: "Gros œuvre", displayOrder: 1 }],
  meetings: [{ id: "srv-m1", localId: "m1", version: 1, updatedAt: T1, projectLocalId: "srv-p1", number: 2, meetingDate: "2026-01-10", status: "validated" }],
  meetingAttendees: [{ id: "srv-a1", localId: "a1", version: 1, updatedAt: T1, meetingLocalId: "m1", companyName: "Maçons", name: "Jean", presenceStatus: "present" }],
  observations: [{ id: "srv-o1", localId: "o1", version: 1, updatedAt: T1, projectLocalId: "p1", meetingLocalId: "srv-m1", lotLocalId: "l1", companyLocalId: null, rawText: "Fissure", displayOrder: 1 }],
  photos: [{ id: "srv-ph1", localId: "ph1", version: 1, updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", observationLocalId: "o1", fileName: "ph1.jpg", caption: "Vue", isIncludedInReport: true }],
  reports: [{ id: "srv-r1", localId: "r1", version: 1, updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", number: 2, title: "CR 2", fileName: "cr2.pdf", generatedAt: T1 }],
};

describe("a pull into an account database", () => {
  it("creates every row with the pulled ids, resolved references and local-only starting values", async () => {
    await pull(SITE);
    const row = (sql: string) => env.db.getFirstAsync(sql);
    expect(await row("SELECT id, name, city, server_id, cloud_version, updated_at, cover_photo_uri FROM projects")).toEqual({ id: "p1", name: "Chantier distant", city: "Lyon", server_id: "srv-p1", cloud_version: 1, updated_at: T1, cover_photo_uri: null });
    expect(await row("SELECT project_id, number, meeting_date, status FROM meetings")).toEqual({ project_id: "p1", number: 2, meeting_date: "2026-01-10", status: "validated" });
    expect(await row("SELECT id, meeting_id, company_id, name FROM meeting_attendees")).toEqual({ id: "a1", meeting_id: "m1", company_id: "c1", name: "Jean" });
    expect(await row("SELECT meeting_id, lot_id, company_id FROM observations")).toEqual({ meeting_id: "m1", lot_id: "l1", company_id: "c1" });
    expect(await row("SELECT observation_id, local_uri, caption FROM photos")).toEqual({ observation_id: "o1", local_uri: "", caption: "Vue" });
    expect(await row("SELECT local_pdf_uri, local_docx_uri, number FROM reports")).toEqual({ local_pdf_uri: "", local_docx_uri: "", number: 2 });
    expect(await row("SELECT company_id, lot_catalog_id, created_at, server_id FROM company_lots")).toEqual({ company_id: "c1", lot_catalog_id: "lot_01_vrd", created_at: T1, server_id: "srv-cl" });
    expect(await row("SELECT name, server_id FROM lot_catalog WHERE code = '01'")).toEqual({ name: "VRD et réseaux", server_id: "srv-cat" });
    expect(await row("SELECT id, pdf_photos_per_page, mail_default_to_json, ai_model, server_id FROM app_settings")).toEqual({ id: "default", pdf_photos_per_page: 2, mail_default_to_json: '["a@b.fr"]', ai_model: "gpt-4o-mini", server_id: "srv-set" });
    expect(messages().filter((m) => m === "Pull : nouvelle entité depuis le cloud")).toHaveLength(10);
    expect(messages().at(-1)).toBe("Réparation des références SQLite locales terminée");
    expect(env.mutations).toEqual([]);
    expect(await env.db.getFirstAsync("PRAGMA foreign_keys")).toEqual({ foreign_keys: 1 });
  });

  it("changes nothing when the same pull is applied again", async () => {
    await pull(SITE);
    const before = await snapshot();
    lines = [];
    await pull(SITE);
    expect(await snapshot()).toEqual(before);
    expect(lines.filter((l) => l.message === "Pull ignoré : version locale prioritaire")).toHaveLength(10);
    expect(env.mutations).toEqual([]);
  });

  it("keeps local changes made after the remote ones, and takes later remote ones", async () => {
    await pull(SITE);
    await env.db.runAsync("UPDATE projects SET name = 'Édité hors ligne', updated_at = ? WHERE id = 'p1';", [T2]);
    await pull({
      projects: [{ ...(SITE.projects as CloudRecord[])[0], updatedAt: "2026-02-15T00:00:00.000Z", name: "Plus ancien" }],
      meetings: [{ ...(SITE.meetings as CloudRecord[])[0], updatedAt: T2, title: "Nouveau titre", meetingDate: null }],
    });
    expect(await env.db.getFirstAsync("SELECT name FROM projects")).toEqual({ name: "Édité hors ligne" });
    expect(await env.db.getFirstAsync("SELECT title, meeting_date, updated_at FROM meetings")).toEqual({ title: "Nouveau titre", meeting_date: T2, updated_at: T2 });
  });

  it("soft-deletes on a later remote deletion, and sends a local one again, dated after a later remote copy it wins over", async () => {
    await pull(SITE);
    await env.db.runAsync("UPDATE lots SET deleted_at = ? WHERE id = 'l1';", [T1]);
    await pull({
      companies: [{ ...(SITE.companies as CloudRecord[])[0], updatedAt: T2, deletedAt: T2 }],
      lots: [{ ...(SITE.lots as CloudRecord[])[0], updatedAt: T2, deletedAt: null, name: "Revenu" }],
    });
    expect(await env.db.getFirstAsync("SELECT deleted_at FROM companies")).toEqual({ deleted_at: T2 });
    const lot = await env.db.getFirstAsync<{ deleted_at: string; name: string; updated_at: string }>("SELECT deleted_at, name, updated_at FROM lots");
    expect(lot).toMatchObject({ deleted_at: T1, name: "Gros œuvre" });
    expect(Date.parse(lot!.updated_at)).toBeGreaterThan(Date.parse(T2));
    expect((await syncQueueRepository.list()).map((e) => `${e.entity} ${e.entityId} ${e.operation}`)).toEqual(["lot l1 delete"]);
    expect(lines.find((l) => l.message === "Pull : suppression locale maintenue, renvoyée au cloud")?.context).toEqual({ entity: "lot", localId: "l1" });
    expect(env.mutations).toEqual([]);
  });

  it("inserts a record that arrives deleted without announcing it; a catalogue entry deleted remotely becomes inactive", async () => {
    await pull({ projects: [{ id: "srv-p9", localId: "p9", updatedAt: T1, deletedAt: T1, name: "Supprimé" }], lotCatalogs: [{ id: "srv-k", localId: "lot_02_demolition_curage", updatedAt: LATER, code: "02", name: "Démolition", deletedAt: LATER }] });
    expect(await env.db.getFirstAsync("SELECT deleted_at FROM projects WHERE id = 'p9'")).toEqual({ deleted_at: T1 });
    expect(await env.db.getFirstAsync("SELECT is_active FROM lot_catalog WHERE id = 'lot_02_demolition_curage'")).toEqual({ is_active: 0 });
    expect(messages()).not.toContain("Pull : nouvelle entité depuis le cloud");
  });

  it("never brings back a row deleted for good, and removes a link only by a deletion later than the link", async () => {
    await pull(SITE);
    await syncTombstonesRepository.add("project", "p7", "srv-p7");
    // The link was made again here (or restored) after the other device deleted it.
    await env.db.runAsync("UPDATE company_lots SET created_at = ?;", [T2]);
    await pull({
      projects: [{ id: "srv-p7", localId: "p7", updatedAt: T2, name: "Revenant" }],
      companyLots: [{ id: "srv-cl", localId: "c1|lot_01_vrd", updatedAt: T0, deletedAt: T0 }],
    });
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM projects WHERE id = 'p7'")).toEqual({ n: 0 });
    expect(await tableRows("company_lots")).toHaveLength(1);
    expect(messages()).toEqual(expect.arrayContaining(["Pull ignoré : suppression définitive locale (tombstone)", "Pull ignoré : version locale prioritaire"]));

    await pull({ companyLots: [{ id: "srv-cl", localId: "c1|lot_01_vrd", updatedAt: LATER, deletedAt: LATER }] });
    expect(await tableRows("company_lots")).toEqual([]);
    expect(messages()).toContain("Pull company_lot : lien supprimé");
  });

  it("adopts the server id of a local row the cloud sends back, even when the local version wins", async () => {
    await insertRows("projects", [projectRow("p1", { updated_at: T2 })]);
    await pull({ projects: [{ id: "srv-p1", localId: "p1", version: 3, updatedAt: T1, name: "Ancien" }] });
    expect(await env.db.getFirstAsync("SELECT server_id, cloud_version, name, updated_at FROM projects")).toEqual({ server_id: "srv-p1", cloud_version: 3, name: "Chantier p1", updated_at: T2 });
    expect(messages()).toEqual(expect.arrayContaining(["server_id récupéré depuis le cloud", "Pull ignoré : version locale prioritaire"]));
  });
});

describe("finding the local row of a record", () => {
  it("updates by server id a record without local id, and skips one it cannot place", async () => {
    await insertRows("projects", [projectRow("p1", { server_id: "srv-p1" })]);
    await pull({ projects: [{ id: "srv-p1", updatedAt: T1, name: "Par serveur" }, { id: "srv-zz", updatedAt: T1, name: "Inconnu" }] });
    expect((await tableRows("projects")).map((p) => p.name)).toEqual(["Par serveur"]);
    expect(lines.find((l) => l.message === "Pull ignoré : impossible de résoudre localId")?.context).toEqual({ entity: "project", remoteId: "srv-zz", remoteLocalId: null });
  });

  it("reads no row back from tables that were empty, and still finds by id and server id the rows that were there", async () => {
    const photo = (id: string, observation: string) => ({ id: `srv-${id}`, localId: id, updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", observationLocalId: "elsewhere", observationServerId: observation, fileName: `${id}.jpg` });
    const site: PullResponse = {
      projects: [{ id: "srv-p1", localId: "p1", updatedAt: T1, name: "Chantier" }],
      meetings: [{ id: "srv-m1", localId: "m1", updatedAt: T1, projectLocalId: "srv-p1", meetingDate: "2026-01-10" }],
      observations: [{ id: "srv-o1", localId: "o1", updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", rawText: "x" }],
      photos: [photo("ph1", "srv-o1")],
    };
    const rowReads = async (response: PullResponse) =>
      withPullSession(async (session) => {
        const read = vi.spyOn(session, "getAllAsync");
        await mergePullResponse(session, response);
        return read.mock.calls.filter(([sql]) => sql.includes("__rowid")).length;
      });
    expect(await rowReads(site)).toBe(0);
    expect(await env.db.getFirstAsync("SELECT observation_id, meeting_id FROM photos WHERE id = 'ph1'")).toEqual({ observation_id: "o1", meeting_id: "m1" });

    // Rows there before the pull (one of them soft-deleted) are read, and found by their server id.
    await insertRows("observations", [observationRow("o2", "p1", "m1", { server_id: "srv-o2", deleted_at: T0 })]);
    expect(await rowReads({ photos: [photo("ph2", "srv-o2"), photo("ph3", "srv-o1")] })).toBeGreaterThan(0);
    expect(await env.db.getAllAsync("SELECT id, observation_id FROM photos ORDER BY id")).toEqual([
      { id: "ph1", observation_id: "o1" },
      { id: "ph2", observation_id: "o2" },
      { id: "ph3", observation_id: "o1" },
    ]);
  });

  it("matches catalogue entries by id, then by code, then by server id, else creates them under their own id", async () => {
    await pull({
      lotCatalogs: [
        { id: "srv-1", localId: "their_vrd", updatedAt: LATER, code: "01", name: "VRD renommé" },
        { id: "srv-2", localId: "made_elsewhere", updatedAt: T1, code: "ZZZ", name: "Désenfumage" },
        { id: "srv-3", localId: "without_code", updatedAt: T1, name: "Sans code" },
      ],
    });
    expect(await env.db.getFirstAsync("SELECT name, server_id FROM lot_catalog WHERE id = 'lot_01_vrd'")).toEqual({ name: "VRD renommé", server_id: "srv-1" });
    expect(await env.db.getAllAsync("SELECT id, name, server_id, is_active FROM lot_catalog WHERE code = 'ZZZ'")).toEqual([{ id: "made_elsewhere", name: "Désenfumage", server_id: "srv-2", is_active: 1 }]);
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM lot_catalog WHERE id = 'without_code'")).toEqual({ n: 0 });
    await pull({ lotCatalogs: [{ id: "srv-2", localId: "other_id", updatedAt: T2, code: "ZZY", name: "Désenfumage 2" }] });
    expect(await env.db.getAllAsync("SELECT id, code FROM lot_catalog WHERE server_id = 'srv-2'")).toEqual([{ id: "made_elsewhere", code: "ZZY" }]);
  });

  it("makes one attendance row of two devices' rows for the same meeting and company", async () => {
    await insertRows("projects", [projectRow("p1")]);
    await insertRows("companies", [companyRow("c1", "p1", "Maçons")]);
    await insertRows("meetings", [meetingRow("m1", "p1")]);
    await insertRows("meeting_attendees", [attendeeRow("mine", "m1", { company_id: "c1", attendance_status: "present", updated_at: T0 })]);
    await pull({ meetingAttendees: [{ id: "srv-a", localId: "theirs", updatedAt: T1, meetingLocalId: "m1", companyName: "Maçons", name: "Maçons", presenceStatus: "unspecified", role: "Chef" }] });
    expect(await tableRows("meeting_attendees")).toEqual([expect.objectContaining({ id: "mine", server_id: "srv-a", attendance_status: "present", role: "Chef", company_id: "c1" })]);
    await pull({ meetingAttendees: [{ id: "srv-a", localId: "theirs", updatedAt: T2, meetingLocalId: "m1", companyName: "Maçons", name: "Maçons", presenceStatus: "absent" }] });
    expect(await env.db.getFirstAsync("SELECT attendance_status FROM meeting_attendees")).toEqual({ attendance_status: "absent" });
  });
});

describe("relinking references", () => {
  beforeEach(async () => {
    await insertRows("projects", [projectRow("p1")]);
    await insertRows("meetings", [meetingRow("m1", "p1")]);
  });

  it("stores a company whose project is absent in the global directory", async () => {
    await pull({ companies: [{ id: "srv-c", localId: "c9", updatedAt: T1, projectLocalId: "p404", name: "Seule" }] });
    expect(await env.db.getFirstAsync("SELECT project_id FROM companies WHERE id = 'c9'")).toEqual({ project_id: null });
    expect(lines.find((l) => l.message.startsWith("Pull company : chantier parent absent"))?.context).toEqual({ localId: "c9", projectId: "p404" });
  });

  it("finds an observation's lot by its label and its company by name, warning about an ambiguous name", async () => {
    await insertRows("companies", [companyRow("c1", "p1", "Maçons"), companyRow("c2", "p1", "Maçons "), companyRow("c3", null, "Maçons")]);
    await insertRows("lots", [lotRow("lx", "p1", { number: "03", name: "Gros œuvre", deleted_at: T0 }), lotRow("l1", "p1", { number: "03", name: "Gros œuvre", company_id: "c3" })]);
    await pull({
      observations: [
        { id: "s1", localId: "o1", updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", lotLocalId: "their-lot", lotLabel: "03 - Gros œuvre", companyName: "Maçons", rawText: "a" },
        { id: "s2", localId: "o2", updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m404", lotLabel: "Gros œuvre", companyName: "Autre", rawText: "b" },
        { id: "s3", localId: "o3", updatedAt: T1, projectLocalId: "p1", lotLabel: "99 - Inconnu", companyName: "Maçons", rawText: "c" },
      ],
    });
    expect(await env.db.getAllAsync("SELECT id, meeting_id, lot_id, company_id FROM observations ORDER BY id")).toEqual([
      { id: "o1", meeting_id: "m1", lot_id: "l1", company_id: "c1" },
      { id: "o2", meeting_id: null, lot_id: "l1", company_id: "c3" },
      { id: "o3", meeting_id: null, lot_id: null, company_id: "c1" },
    ]);
    expect(lines.find((l) => l.message === "Pull : entreprise ambiguë")?.context).toEqual({ projectId: "p1", companyName: "Maçons", count: 2 });
    expect(lines.find((l) => l.message === "Pull observation : lot introuvable")?.context).toEqual({ projectId: "p1", lotLabel: "99 - Inconnu" });
    expect(messages()).toContain("Pull observation : réunion parente absente, rattachement annulé");
  });

  it("keeps the local lot, cover and photo observation when a later record brings none", async () => {
    await insertRows("lots", [lotRow("l1", "p1")]);
    await env.db.runAsync("UPDATE projects SET cover_photo_uri = '/covers/p1.jpg';");
    await insertRows("observations", [observationRow("o1", "p1", "m1", { lot_id: "l1" })]);
    await insertRows("photos", [photoRow("ph1", "p1", { observation_id: "o1", local_uri: "/photos/ph1.jpg" })]);
    await pull({
      projects: [{ id: "sp", localId: "p1", updatedAt: T1, name: "Renommé", coverPhotoUri: null }],
      observations: [{ id: "so", localId: "o1", updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", rawText: "Nouveau" }],
      photos: [{ id: "sph", localId: "ph1", updatedAt: T1, projectLocalId: "p1", fileName: "ph1.jpg", localUri: "/etc/passwd" }],
    });
    expect(await env.db.getFirstAsync("SELECT name, cover_photo_uri FROM projects")).toEqual({ name: "Renommé", cover_photo_uri: "/covers/p1.jpg" });
    expect(await env.db.getFirstAsync("SELECT raw_text, lot_id FROM observations")).toEqual({ raw_text: "Nouveau", lot_id: "l1" });
    expect(await env.db.getFirstAsync("SELECT observation_id, local_uri FROM photos")).toEqual({ observation_id: "o1", local_uri: "/photos/ph1.jpg" });
  });

  it("gives a local observation with an empty project the pulled one, even when the local version wins", async () => {
    await env.db.execAsync("PRAGMA foreign_keys = OFF;");
    await insertRows("observations", [observationRow("o1", "p1", "m1", { project_id: "", updated_at: T2 })]);
    await env.db.execAsync("PRAGMA foreign_keys = ON;");
    await pull({ observations: [{ id: "so", localId: "o1", updatedAt: T1, projectLocalId: "p1", rawText: "x" }] });
    expect(await env.db.getFirstAsync("SELECT project_id, raw_text FROM observations")).toEqual({ project_id: "p1", raw_text: "Observation o1" });
  });

  it("defers a photo's link to an observation that has not arrived, and makes it once it has", async () => {
    await pull({ photos: [{ id: "sph", localId: "ph1", updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", observationLocalId: "o1", observationServerId: "srv-o1", fileName: "a.jpg" }] });
    expect(await env.db.getFirstAsync("SELECT observation_id FROM photos")).toEqual({ observation_id: null });
    expect(await syncStateRepository.get("deferred_photo_observation_links_json")).toBe('{"ph1":"srv-o1"}');
    expect(lines.find((l) => l.message.startsWith("Pull photo: observation parente absente"))?.context).toEqual({ localId: "ph1", observationId: "srv-o1" });
    await pull({ observations: [{ id: "srv-o1", localId: "o1", updatedAt: T1, projectLocalId: "p1", meetingLocalId: "m1", rawText: "x" }] });
    expect(await env.db.getFirstAsync("SELECT observation_id FROM photos")).toEqual({ observation_id: "o1" });
    expect(await syncStateRepository.get("deferred_photo_observation_links_json")).toBe("{}");
    expect(messages()).toContain("Rattachements photo->observation différés résolus");
  });

  it("makes a deferred link when the observation's photos are listed", async () => {
    await pull({ photos: [{ id: "sph", localId: "ph1", updatedAt: T1, projectLocalId: "p1", observationLocalId: "o1", fileName: "a.jpg" }] });
    await insertRows("observations", [observationRow("o1", "p1", "m1")]);
    expect((await photosRepository.findByObservationId("o1")).map((p) => p.id)).toEqual(["ph1"]);
  });

  it("gives a lot to observations still without one, by their pulled labels", async () => {
    await insertRows("observations", [observationRow("o1", "p1", "m1", { updated_at: T2 })]);
    await insertRows("lots", [lotRow("l1", "p1", { number: "05", name: "Peinture" })]);
    const result = await withPullSession((session) => mergePullResponse(session, { observations: [{ id: "so", localId: "o1", updatedAt: T1, projectLocalId: "p1", lotLabel: "05 - Peinture", rawText: "x" }] }));
    expect(result.repairedLots).toBe(1);
    expect(await env.db.getFirstAsync("SELECT lot_id, updated_at FROM observations")).toEqual({ lot_id: "l1", updated_at: T2 });
    expect(lines.find((l) => l.message === "Réparation lot_id observations après pull")?.context).toEqual({ repaired: 1 });
  });
});

describe("records that must not be applied", () => {
  it("skips ids that could name other folders, with a warning, creating no row and no file", async () => {
    await insertRows("projects", [projectRow("p1")]);
    const files = () => readdirSync(env.root, { recursive: true }).sort();
    const before = files();
    await pull({
      projects: [{ id: "s1", localId: "../x", updatedAt: T1, name: "Évadé" }],
      meetings: [{ id: "s2", localId: "m1", updatedAt: T1, projectLocalId: "../p1", number: 1 }],
      photos: [{ id: "s3", localId: "ph1", updatedAt: T1, projectLocalId: "p1", observationLocalId: "..", fileName: "a.jpg" }],
      companyLots: [{ id: "s4", localId: "c1|a|b", updatedAt: T1 }],
    });
    expect((await tableRows("projects")).map((p) => p.id)).toEqual(["p1"]);
    for (const table of ["meetings", "photos", "company_lots"]) expect(await tableRows(table)).toEqual([]);
    expect(lines.filter((l) => l.message === "Pull ignoré : identifiant non conforme").map((l) => [l.level, l.context?.field])).toEqual([
      ["warn", "localId"],
      ["warn", "localId"],
      ["warn", "projectLocalId"],
      ["warn", "observationLocalId"],
    ]);
    expect(files()).toEqual(before);
  });

  it("stores a meeting number that is not a number as an integer", async () => {
    await insertRows("projects", [projectRow("p1")]);
    await pull({ meetings: [{ id: "s", localId: "m1", updatedAt: T1, projectLocalId: "p1", number: "3/../x", meetingDate: "2026-01-05" }] });
    expect(await env.db.getFirstAsync("SELECT number, typeof(number) AS type FROM meetings")).toEqual({ number: 1, type: "integer" });
  });

  it("skips children whose parents are absent, each with its line", async () => {
    await pull({
      lots: [{ id: "s1", localId: "l1", updatedAt: T1, projectLocalId: "p404", name: "L" }],
      meetings: [{ id: "s2", localId: "m1", updatedAt: T1, projectLocalId: "p404" }],
      meetingAttendees: [{ id: "s3", localId: "a1", updatedAt: T1, meetingLocalId: "m404", name: "A" }],
      observations: [{ id: "s4", localId: "o1", updatedAt: T1, projectLocalId: "p404" }],
      photos: [{ id: "s5", localId: "ph1", updatedAt: T1, projectLocalId: "p404" }],
      reports: [{ id: "s6", localId: "r1", updatedAt: T1, projectLocalId: "p404" }],
      companyLots: [{ id: "s7", localId: "c404|lot_01_vrd", updatedAt: T1 }],
    });
    expect(lines.filter((l) => l.level === "warn").map((l) => l.message)).toEqual([
      "Pull company_lot ignoré : références absentes",
      "Pull lot ignoré : chantier parent absent",
      "Pull meeting ignorée : chantier parent absent",
      "Pull participant ignoré : réunion parente absente",
      "Pull observation ignorée : chantier parent absent",
      "Pull photo ignorée : chantier parent absent",
      "Pull rapport ignoré : chantier parent absent",
    ]);
  });

  it("sends an inspection session deleted here again when a later remote copy arrives, as for the other records", async () => {
    await insertRows("projects", [projectRow("p1")]);
    const session = { id: "s-os1", localId: "os1", updatedAt: T1, projectLocalId: "p1", sequence: 1, reference: "OPR-0001", status: "draft" };
    await pull({ oprSessions: [session] });
    await env.db.runAsync("UPDATE opr_sessions SET deleted_at = ?, updated_at = ? WHERE id = 'os1';", [T1, T1]);
    await pull({ oprSessions: [{ ...session, updatedAt: T2, status: "in_progress" }] });
    const row = (await tableRows("opr_sessions"))[0];
    expect(row).toMatchObject({ deleted_at: T1, status: "draft" });
    expect(Date.parse(String(row.updated_at))).toBeGreaterThan(Date.parse(T2));
    expect((await syncQueueRepository.list()).map((e) => `${e.entity} ${e.entityId} ${e.operation}`)).toEqual(["opr_session os1 delete"]);
  });

  it("maps inspection records: required parents, cleared optional links, text fallbacks, no file path from the cloud", async () => {
    await insertRows("projects", [projectRow("p1")]);
    const session = { id: "s-os1", localId: "os1", updatedAt: T1, projectLocalId: "p1", sequence: 1, reference: "OPR-0001", status: "draft" };
    await pull({
      oprSessions: [session, { ...session, id: "s-os2", localId: "os2", projectLocalId: "gone", reference: "OPR-0002" }],
      oprLocations: [{ id: "s-l1", localId: "ol1", updatedAt: T1, sessionLocalId: "os1", parentLocalId: "gone", name: "Hall" }],
      oprParticipants: [{ id: "s-pa", localId: "pa1", updatedAt: T1, sessionLocalId: "os1", category: "moe", name: "Archi", attendanceStatus: "present", role: "MOE", email: "a@b.fr" }],
      oprObservations: [{ id: "s-r1", localId: "r1", updatedAt: T1, sessionLocalId: "os1", sequence: 1, publicReference: "R-1", status: "open", nature: "defect", severity: "minor", accountability: "to_confirm" }],
      oprDocuments: [{ id: "s-d1", localId: "d1", updatedAt: T1, sessionLocalId: "os1", documentType: "pv_opr", scope: "global", title: "PV" }],
      oprDocumentVersions: [{ id: "s-v1", localId: "v1", createdAt: T0, updatedAt: T1, documentLocalId: "d1", versionNumber: 1, localUri: "/home/other/pv.pdf", fileName: "pv.pdf", generatedAt: T1 }],
      oprMedia: [{ id: "s-m1", localId: "m1", updatedAt: T1, sessionLocalId: "os1", usage: "before", localUri: "../../etc/passwd", fileName: "a.jpg" }],
      oprDeliveries: [{ id: "s-dl", localId: "dl1", updatedAt: T1, documentVersionLocalId: "v1", participantLocalId: "gone", recipientEmail: "a@b.fr", status: "failed", preparedAt: T1, failureReason: "x" }],
      oprSignatures: [{ id: "s-sg", localId: "sg1", updatedAt: T1, documentVersionLocalId: "v1", kind: "absent", signerName: "M", localUri: "/tmp/x.png" }],
    });
    expect((await tableRows("opr_sessions")).map((r) => [r.id, r.server_id, r.created_at])).toEqual([["os1", "s-os1", T1]]);
    expect(await tableRows("opr_locations")).toMatchObject([{ id: "ol1", parent_id: null }]);
    expect(await tableRows("opr_participants")).toMatchObject([{ role_snapshot: "MOE", email_snapshot: "a@b.fr" }]);
    expect(await tableRows("opr_observations")).toMatchObject([{ title: "R-1", finding_text: "R-1", description: null }]);
    expect(await tableRows("opr_document_versions")).toMatchObject([{ local_uri: "", created_at: T0 }]);
    expect(await tableRows("opr_media")).toMatchObject([{ local_uri: "" }]);
    expect(await tableRows("opr_deliveries")).toMatchObject([{ participant_id: null }]);
    expect(await tableRows("opr_signatures")).toMatchObject([{ local_uri: null }]);
  });

  it("keeps a stored inspection log row and a local file path, and refuses unsafe inspection ids", async () => {
    await insertRows("projects", [projectRow("p1")]);
    const session = { id: "s-os1", localId: "os1", updatedAt: T1, projectLocalId: "p1", sequence: 1, reference: "OPR-0001", status: "draft" };
    const media = { id: "s-m1", localId: "m1", updatedAt: T1, sessionLocalId: "os1", usage: "before", fileName: "a.jpg" };
    await pull({ oprSessions: [session], oprMedia: [media] });
    await env.db.runAsync("UPDATE opr_media SET local_uri = '/account/a.jpg' WHERE id = 'm1'");
    await pull({
      oprSessions: [{ ...session, projectLocalId: "../p1", localId: "os9", id: "s-os9" }],
      oprMedia: [{ ...media, updatedAt: T2, caption: "Vue", localUri: "/elsewhere/a.jpg" }],
    });
    expect(await tableRows("opr_media")).toMatchObject([{ caption: "Vue", local_uri: "/account/a.jpg" }]);
    expect((await tableRows("opr_sessions")).map((r) => r.id)).toEqual(["os1"]);
    expect(lines.find((l) => l.message === "Pull ignoré : identifiant non conforme")?.context).toEqual({ entity: "opr_session", field: "projectLocalId", remoteId: "s-os9" });
  });

  it("skips a record the database refuses with a warning naming it, and applies the records after it", async () => {
    await insertRows("projects", [projectRow("p1")]);
    const companies = ["c1", "c2", "c3", "c4"].map((id) => ({ id: `s-${id}`, localId: id, updatedAt: T1, projectLocalId: "p1", name: id === "c2" ? null : id === "c3" ? { nom: "Objet" } : id }));
    await pull({ companies, lots: [{ id: "sl", localId: "l1", updatedAt: T1, projectLocalId: "p1", companyLocalId: "c3", name: "L" }] });
    expect((await tableRows("companies")).map((c) => c.id)).toEqual(["c1", "c4"]);
    expect(await tableRows("lots")).toEqual([expect.objectContaining({ id: "l1", company_id: null })]);
    expect(lines.filter((l) => l.level !== "info")).toEqual([
      { level: "warn", message: "Pull ignoré : enregistrement refusé par la base", context: { entity: "company", localId: "c2" } },
      { level: "warn", message: "Pull ignoré : enregistrement refusé par la base", context: { entity: "company", localId: "c3" } },
      { level: "warn", message: "Pull lot : entreprise absente, company_id annulé", context: { localId: "l1", companyId: "c3" } },
    ]);
    expect(messages().at(-1)).toBe("Réparation des références SQLite locales terminée");
    expect(await env.db.getFirstAsync("PRAGMA foreign_keys")).toEqual({ foreign_keys: 1 });
  });

  it("stops at a failure of the database itself, keeping the records before it and naming the record", async () => {
    await insertRows("projects", [projectRow("p1")]);
    const refuseLots =
      <A extends unknown[]>(run: (sql: string, ...rest: A) => Promise<void>) =>
      (sql: string, ...rest: A) =>
        sql.includes("INSERT INTO lots") ? Promise.reject(new Error("disk I/O error")) : run(sql, ...rest);
    const failing = (session: DbAdapter): DbAdapter => ({ ...session, runAsync: refuseLots(session.runAsync), runRowsAsync: refuseLots(session.runRowsAsync) });
    const companies = [{ id: "s-c1", localId: "c1", updatedAt: T1, projectLocalId: "p1", name: "c1" }];
    await expect(withPullSession((session) => mergePullResponse(failing(session), { companies, lots: [{ id: "sl", localId: "l1", updatedAt: T1, projectLocalId: "p1", name: "L" }] }), env.db)).rejects.toThrow("disk I/O error");
    expect((await tableRows("companies")).map((c) => c.id)).toEqual(["c1"]);
    expect(await tableRows("lots")).toEqual([]);
    expect(lines.find((l) => l.level === "error")).toEqual({ level: "error", message: "Pull entité échoué (SQLite)", context: { entity: "lot", localId: "l1", message: "disk I/O error" } });
    expect(messages().at(-1)).toBe("Réparation des références SQLite locales terminée");
    expect(await env.db.getFirstAsync("PRAGMA foreign_keys")).toEqual({ foreign_keys: 1 });
  });

  it("applies one record on its own, with its checkpoint", async () => {
    await insertRows("projects", [projectRow("p1")]);
    await applyPulledRecord("meeting", { id: "s", localId: "m1", updatedAt: T1, projectLocalId: "p1", number: 4, meetingDate: "2026-04-01" });
    expect(await env.db.getFirstAsync("SELECT number, server_id FROM meetings")).toEqual({ number: 4, server_id: "s" });
  });
});
