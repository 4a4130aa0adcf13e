// A restore meets the synchronisation: the restored rows win over the
// cloud's copies older than the restore, here and on the cloud, at the next
// synchronisation, and a cloud change made after the restore wins over them;
// for every kind of synchronised row, in several time zones.

import { readFileSync, writeFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { getDb } from "../../data/account/accountDb";
import { accountAbsolutePath } from "../../data/account/accountPaths";
import { makeDirectory } from "../../data/account/fileOps";
import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { makeCompany, makeMeeting, makeObservation, makeProject } from "../../data/testing/repoFixtures";
import { withSyncHeld } from "../../data/sync/syncHold";
import { isSyncBusy, runFullSync } from "../../sync/syncEngine";
import { useSyncTestEnv } from "../../sync/testing/syncTestEnv";
import { createLocalBackup } from "./backupExport";
import { importBackupArchive } from "./backupRestore";

const env = useSyncTestEnv({ queueChanges: true });
const zoneBefore = process.env.TZ;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});

async function syncNow(): Promise<void> {
  expect(await runFullSync({ manual: true, fullPull: false, waitForFiles: true })).toEqual({ ok: true });
}

/** A synchronised observation, backed up, then deleted here and on the cloud; gives its id, the archive and its cloud copy. */
async function observationDeletedAfterBackup() {
  const project = await makeProject({ name: "Collège Victor Hugo" });
  const meeting = await makeMeeting(project.id, 1, "2026-09-01");
  const observation = await makeObservation(project.id, meeting.id, { rawText: "Fissure au droit du linteau" });
  await syncNow();
  const { path } = await createLocalBackup();
  await observationsRepository.softDelete(observation.id);
  await syncNow();
  const cloudCopy = async () => (await env.cloud.control.syncRecords("observation")).find((record) => record.localId === observation.id);
  return { observation, path, cloudCopy };
}

it("brings back, here and on the cloud, an observation deleted after the backup once the backup is restored and synchronised", async () => {
  const { observation, path, cloudCopy } = await observationDeletedAfterBackup();
  expect((await cloudCopy())?.deletedAt).not.toBeNull();

  await importBackupArchive(path);
  await syncNow();
  const local = await (await getDb()).getFirstAsync<Record<string, unknown>>("SELECT deleted_at, raw_text FROM observations WHERE id = ?;", [observation.id]);
  expect(local).toEqual({ deleted_at: null, raw_text: "Fissure au droit du linteau" });
  expect(await cloudCopy()).toMatchObject({ deletedAt: null });
});

/** What another computer does on the cloud to one row: before the restore ("changed", "deleted"), after it ("changed later"), or nothing. */
const CASES = ["changed", "deleted", "changed later", "untouched"] as const;
type Case = (typeof CASES)[number];

/** Every kind of synchronised row, with the column the other computer changes (none for a link: its later change is a deletion). */
const KINDS = [
  { entity: "project", table: "projects", column: "name", field: "name" },
  { entity: "company", table: "companies", column: "name", field: "name" },
  { entity: "company_lot", table: "company_lots", column: null, field: null },
  { entity: "lot", table: "lots", column: "name", field: "name" },
  { entity: "meeting", table: "meetings", column: "title", field: "title" },
  { entity: "observation", table: "observations", column: "raw_text", field: "rawText" },
  { entity: "photo", table: "photos", column: "caption", field: "caption" },
] as const;
type Entity = (typeof KINDS)[number]["entity"];

const CATALOG_LOT = "lot_01_vrd";
const OTHER = " (autre poste)";
const photoBytes = (c: Case) => `photo du chantier ${c}`;

/** One site per case: a row of every kind, the texts naming the case; gives the local id of each. */
async function makeSite(c: Case): Promise<Record<Entity, string>> {
  const project = await makeProject({ name: `Chantier ${c}` });
  const company = await makeCompany(`Entreprise ${c}`, project.id);
  await companiesRepository.replaceLots(company.id, [CATALOG_LOT]);
  const lot = await lotsRepository.create({ projectId: project.id, companyId: company.id, number: "03", name: `Gros œuvre ${c}`, displayOrder: 1 });
  const meeting = await meetingsRepository.create({ projectId: project.id, number: 1, title: `Réunion ${c}`, meetingDate: "2026-09-01", status: "draft" });
  const observation = await makeObservation(project.id, meeting.id, { rawText: `Observation ${c}` });
  const localUri = accountAbsolutePath(`photos/${c.replace(" ", "-")}.jpg`);
  writeFileSync(localUri, photoBytes(c));
  const photo = await photosRepository.create({ projectId: project.id, meetingId: meeting.id, observationId: observation.id, localUri, fileName: `${c}.jpg`, caption: `Photo ${c}`, isIncludedInReport: true });
  return { project: project.id, company: company.id, company_lot: `${company.id}|${CATALOG_LOT}`, lot: lot.id, meeting: meeting.id, observation: observation.id, photo: photo.id };
}

/** The cloud's record of a row. */
async function cloudRecord(entity: Entity, localId: string): Promise<Record<string, unknown>> {
  const record = (await env.cloud.control.syncRecords(entity)).find((r) => r.localId === localId);
  expect(record, `${entity} ${localId} on the cloud`).toBeDefined();
  return record!;
}

/** Another computer changes (or, for a link or with "deleted", deletes) the row on the cloud, now. */
async function changeOnCloud(kind: (typeof KINDS)[number], localId: string, deleted: boolean): Promise<void> {
  const { entity: _entity, ...record } = await cloudRecord(kind.entity, localId);
  const now = new Date().toISOString();
  const changed: Record<string, unknown> = { ...record, version: Number(record.version) + 1, updatedAt: now };
  if (deleted || kind.field === null) changed.deletedAt = now;
  else changed[kind.field] = `${String(record[kind.field])}${OTHER}`;
  await env.cloud.control.seedSyncRecords(kind.entity, [changed]);
}

async function localRow(kind: (typeof KINDS)[number], localId: string): Promise<Record<string, unknown> | null> {
  const db = await getDb();
  if (kind.entity === "company_lot") {
    const [companyId, lotCatalogId] = localId.split("|");
    return db.getFirstAsync("SELECT * FROM company_lots WHERE company_id = ? AND lot_catalog_id = ?;", [companyId, lotCatalogId]);
  }
  return db.getFirstAsync(`SELECT * FROM ${kind.table} WHERE id = ?;`, [localId]);
}

it.each(["Europe/Paris", "America/New_York", "UTC"])(
  "keeps the archive's rows of every kind over older cloud changes and deletions, and a later cloud change over them, in %s",
  async (zone) => {
    process.env.TZ = zone;
    await makeDirectory(accountAbsolutePath("photos/"), { intermediates: true });
    const sites = {} as Record<Case, Record<Entity, string>>;
    for (const c of CASES) sites[c] = await makeSite(c);
    await syncNow();
    const archived = new Map<string, unknown>();
    for (const c of CASES) for (const kind of KINDS) if (kind.column) archived.set(`${c}:${kind.entity}`, (await localRow(kind, sites[c][kind.entity]))?.[kind.column]);
    const { path } = await createLocalBackup();

    for (const kind of KINDS) {
      await changeOnCloud(kind, sites.changed[kind.entity], false);
      await changeOnCloud(kind, sites.deleted[kind.entity], true);
    }
    await importBackupArchive(path);
    for (const kind of KINDS) await changeOnCloud(kind, sites["changed later"][kind.entity], false);
    await syncNow();

    const outcome: string[] = [];
    for (const c of CASES) {
      for (const kind of KINDS) {
        const id = sites[c][kind.entity];
        const local = await localRow(kind, id);
        const cloud = await cloudRecord(kind.entity, id);
        const laterWins = c === "changed later";
        if (kind.column === null) {
          // A link's later change is its deletion: it wins here and stays on the cloud.
          outcome.push(`${c} ${kind.entity}: here ${local ? "linked" : "unlinked"}, cloud ${cloud.deletedAt ? "unlinked" : "linked"}`);
          continue;
        }
        const expected = `${String(archived.get(`${c}:${kind.entity}`))}${laterWins ? OTHER : ""}`;
        const here = local?.deleted_at ? "deleted" : local?.[kind.column];
        const there = cloud.deletedAt ? "deleted" : cloud[kind.field!];
        outcome.push(`${c} ${kind.entity}: here ${here === expected ? "as expected" : String(here)}, cloud ${there === expected ? "as expected" : String(there)}`);
      }
      const photo = await localRow(KINDS[6], sites[c].photo);
      expect(readFileSync(String(photo?.local_uri), "utf8")).toBe(photoBytes(c));
    }
    const expectedOutcome = CASES.flatMap((c) =>
      KINDS.map((kind) =>
        kind.column === null
          ? `${c} ${kind.entity}: here ${c === "changed later" ? "unlinked" : "linked"}, cloud ${c === "changed later" ? "unlinked" : "linked"}`
          : `${c} ${kind.entity}: here as expected, cloud as expected`,
      ),
    );
    expect(outcome).toEqual(expectedOutcome);
  },
  90_000,
);

describe("a manual synchronisation asked during a backup", () => {
  /**
   * Starts `backup`, presses "synchronise" while it runs, and checks that the
   * synchronisation succeeds and that the cloud received its first request
   * only once the backup had ended.
   */
  async function expectSyncAfter(backup: () => Promise<unknown>): Promise<void> {
    await env.cloud.control.clearRequests();
    let endedAt = Infinity;
    const running = backup().then(() => (endedAt = Date.now()));
    const pressed = runFullSync({ manual: true, fullPull: true, waitForFiles: true });
    await running;
    expect(await pressed).toEqual({ ok: true });

    const times = (await env.cloud.control.requests()).filter((r) => r.path.startsWith("/api/sync/")).map((r) => Date.parse(r.at));
    expect(times.length).toBeGreaterThan(0);
    expect(Math.min(...times)).toBeGreaterThanOrEqual(endedAt - 5);
  }

  it("waits for a restore to end, then takes the restored rows to the cloud", async () => {
    const { path, cloudCopy } = await observationDeletedAfterBackup();
    await expectSyncAfter(() => importBackupArchive(path));
    expect(await cloudCopy()).toMatchObject({ deletedAt: null, rawText: "Fissure au droit du linteau" });
  });

  it("waits for a backup that begins while it waits for the run in progress", async () => {
    await makeProject({ name: "Collège Victor Hugo" });
    await env.cloud.control.addFault({ kind: "delay", path: "/api/sync/push", delayMs: 400 });
    const automatic = runFullSync();
    await vi.waitFor(() => expect(isSyncBusy()).toBe(true));
    const pressed = runFullSync({ manual: true, fullPull: true, waitForFiles: true });
    let endBackup = () => undefined as void;
    const backup = withSyncHeld(() => new Promise<void>((resolve) => (endBackup = resolve)));
    await automatic;
    await env.cloud.control.clearRequests();
    await new Promise((resolve) => setTimeout(resolve, 300));
    const duringBackup = (await env.cloud.control.requests()).filter((r) => r.path.startsWith("/api/sync/"));
    endBackup();
    await backup;
    expect(await pressed).toEqual({ ok: true });
    expect(duringBackup).toEqual([]);
    expect((await env.cloud.control.requests()).some((r) => r.path.startsWith("/api/sync/"))).toBe(true);
  });

  it("waits for an export to end before it asks the cloud anything", async () => {
    const project = await makeProject({ name: "Collège Victor Hugo" });
    await makeDirectory(accountAbsolutePath("photos/"), { intermediates: true });
    for (let n = 0; n < 20; n++) {
      const localUri = accountAbsolutePath(`photos/facade-${n}.jpg`);
      writeFileSync(localUri, new Uint8Array(256 * 1024).fill(n));
      await photosRepository.create({ projectId: project.id, localUri, fileName: `facade-${n}.jpg`, isIncludedInReport: true });
    }
    await expectSyncAfter(createLocalBackup);
  });
});
