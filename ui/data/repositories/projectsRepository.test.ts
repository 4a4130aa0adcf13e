import { existsSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { removeAccountFiles } from "../account/accountFiles";
import { syncQueueRepository } from "../sync/syncQueueRepository";
import { syncTombstonesRepository } from "../sync/syncTombstonesRepository";
import { makeCompany, makeMeeting, makeObservation, makeProject } from "../testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { lotsRepository } from "./lotsRepository";
import { observationSubcategoriesRepository } from "./observationSubcategoriesRepository";
import { photosRepository } from "./photosRepository";
import { projectsRepository } from "./projectsRepository";
import { reportsRepository } from "./reportsRepository";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const count = async (table: string) => ((await env.db.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!).n;

/** A project with a meeting, company, lot, observation, photo, report and subcategory. */
async function fullProject() {
  const project = await makeProject({ name: "Plein", coverPhotoUri: `${env.root}/covers/c.jpg` });
  const meeting = await makeMeeting(project.id, 1, "2026-01-05");
  const company = await makeCompany("Martin", project.id);
  const lot = await lotsRepository.create({ projectId: project.id, companyId: company.id, number: "03", name: "GO", displayOrder: 3 });
  const observation = await makeObservation(project.id, meeting.id, { lotId: lot.id });
  await env.db.runAsync("INSERT INTO company_lots (company_id, lot_catalog_id, created_at) VALUES (?, 'lot_03_go_maconnerie', 'x')", [company.id]);
  const photo = await photosRepository.create({ projectId: project.id, meetingId: meeting.id, observationId: observation.id, localUri: env.writeAccountFile("photos/p1.jpg"), fileName: "p1.jpg", isIncludedInReport: true });
  await photosRepository.create({ projectId: project.id, meetingId: meeting.id, localUri: "/etc/hostname", fileName: "evil.jpg", isIncludedInReport: true });
  await photosRepository.create({ projectId: project.id, localUri: "accounts/u8/photos/other.jpg", fileName: "other.jpg", isIncludedInReport: true });
  await reportsRepository.create({ projectId: project.id, meetingId: meeting.id, number: 1, title: "CR 1", localPdfUri: env.writeAccountFile("reports/cr1.pdf"), fileName: "cr1.pdf", generatedAt: "2026-01-05T10:00:00.000Z" });
  await observationSubcategoriesRepository.create({ projectId: project.id, lotId: null, name: "Façade" });
  return { project, meeting, company, lot, observation, photo };
}

describe("projects", () => {
  it("stores the name trimmed and blank optional texts and cover as null", async () => {
    const project = await makeProject({ name: "  Mairie  ", city: "   ", reference: " R-1 ", coverPhotoUri: "  " });
    expect(project).toMatchObject({ name: "Mairie", city: null, reference: "R-1", coverPhotoUri: null, status: "active", deletedAt: null });
    expect(env.mutations).toEqual([`project ${project.id} upsert`]);
  });

  it("lists live projects by last update and archived ones apart; archived ones cannot be changed", async () => {
    const a = await makeProject({ name: "A" });
    const b = await makeProject({ name: "B" });
    await projectsRepository.update(a.id, { city: "Lyon" });
    expect((await projectsRepository.findAll()).map((p) => p.name)).toEqual(["A", "B"]);
    await projectsRepository.softDelete(b.id);
    expect(await projectsRepository.findById(b.id)).toBeNull();
    expect((await projectsRepository.findByIdIncludingArchived(b.id))!.deletedAt).not.toBeNull();
    expect((await projectsRepository.findArchived()).map((p) => p.id)).toEqual([b.id]);
    expect(await projectsRepository.update(b.id, { name: "X" })).toBeNull();
    await projectsRepository.restore(b.id);
    expect((await projectsRepository.findById(b.id))!.name).toBe("B");
    expect(env.mutations.slice(2)).toEqual([`project ${a.id} upsert`, `project ${b.id} delete`, `project ${b.id} upsert`]);
  });

  it("lists the project's own account files, each once, cover first, and skips paths elsewhere", async () => {
    const { project } = await fullProject();
    const paths = await projectsRepository.findLocalFileUrisForProject(project.id);
    expect(paths).toEqual([`${env.root}/covers/c.jpg`, `${env.root}/photos/p1.jpg`, `${env.root}/reports/cr1.pdf`]);
    const removed = await removeAccountFiles(paths);
    expect(removed.removed).toEqual([`${env.root}/photos/p1.jpg`, `${env.root}/reports/cr1.pdf`]);
    expect(existsSync("/etc/hostname")).toBe(true);
  });

  it("deletes a project for good with every row it holds, its tombstone and its queued delete", async () => {
    const { project } = await fullProject();
    const other = await makeProject({ name: "Autre" });
    await projectsRepository.setCloudMeta(project.id, "srv-42", 3);
    env.mutations.length = 0;
    await projectsRepository.hardDelete(project.id);
    for (const table of ["photos", "reports", "meeting_attendees", "observations", "observation_subcategories", "meetings", "lots", "companies", "company_lots"]) {
      expect([table, await count(table)]).toEqual([table, 0]);
    }
    expect((await projectsRepository.listAllIds())).toEqual([other.id]);
    expect(await syncTombstonesRepository.getServerId("project", project.id)).toBe("srv-42");
    expect((await syncQueueRepository.list()).map((e) => `${e.entity} ${e.entityId} ${e.operation}`)).toEqual([`project ${project.id} delete`]);
    expect(env.mutations).toEqual([`project ${project.id} delete`]);
  });

  it("refuses to delete for good a project with OPR sessions and leaves everything as it was", async () => {
    const { project } = await fullProject();
    await projectsRepository.softDelete(project.id);
    await env.db.runAsync("INSERT INTO opr_sessions (id, project_id, sequence, reference, created_at, updated_at) VALUES ('s1', ?, 1, 'OPR-1', 'x', 'x')", [project.id]);
    const before = await Promise.all(["photos", "observations", "meetings", "lots", "companies", "company_lots", "observation_subcategories"].map(count));
    env.mutations.length = 0;
    const queued = await syncQueueRepository.list();
    await expect(projectsRepository.hardDelete(project.id)).rejects.toThrow(/FOREIGN KEY/i);
    expect(await Promise.all(["photos", "observations", "meetings", "lots", "companies", "company_lots", "observation_subcategories"].map(count))).toEqual(before);
    expect((await projectsRepository.findArchived()).map((p) => p.id)).toEqual([project.id]);
    expect(await syncTombstonesRepository.has("project", project.id)).toBe(false);
    expect(await syncQueueRepository.list()).toEqual(queued);
    expect(env.mutations).toEqual([]);
    expect(existsSync(`${env.root}/photos/p1.jpg`)).toBe(true);
  });

  it("restoring a project removes its tombstone and reports an upsert even without one", async () => {
    const project = await makeProject();
    await syncTombstonesRepository.add("project", project.id, null);
    await projectsRepository.restore(project.id);
    await projectsRepository.restore(project.id);
    expect(await syncTombstonesRepository.has("project", project.id)).toBe(false);
    expect(env.mutations.slice(1)).toEqual([`project ${project.id} upsert`, `project ${project.id} upsert`]);
  });

  it("writes cloud rows with their defaults and without reporting", async () => {
    await projectsRepository.insertFromCloud({ id: "cloud-1", server_id: "s1" });
    const row = await projectsRepository.findRowById("cloud-1");
    expect(row).toMatchObject({ name: "Chantier", status: "active", cloud_version: 0, server_id: "s1", deleted_at: null });
    await projectsRepository.updateFromCloud({ id: "cloud-1", name: "Renommé", updated_at: "2026-03-01T00:00:00.000Z", cloud_version: 4 });
    expect(await projectsRepository.findRowById("cloud-1")).toMatchObject({ name: "Renommé", status: "active", cloud_version: 4, server_id: null });
    expect(env.mutations).toEqual([]);
  });
});
