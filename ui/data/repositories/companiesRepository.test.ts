import { describe, expect, it } from "vitest";
import { makeCompany, makeProject } from "../testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { companiesRepository } from "./companiesRepository";
import { lotsRepository } from "./lotsRepository";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

describe("companies", () => {
  it("lists a project's participants once each, by name, leaving out deleted lots", async () => {
    const project = await makeProject();
    const own = await makeCompany("zinc et Co", project.id);
    const global = await makeCompany("Alpha", null);
    const onlyDeleted = await makeCompany("Beta", null);
    await makeCompany("Gamma", null);
    for (const number of ["01", "02"]) await lotsRepository.create({ projectId: project.id, companyId: global.id, number, name: `Lot ${number}`, displayOrder: 0 });
    const gone = await lotsRepository.create({ projectId: project.id, companyId: onlyDeleted.id, number: "03", name: "Lot 03", displayOrder: 0 });
    await lotsRepository.softDelete(gone.id);
    expect((await companiesRepository.findParticipantsByProjectId(project.id)).map((c) => c.name)).toEqual(["Alpha", "zinc et Co"]);
    expect((await companiesRepository.findGlobalAnnuaire()).map((c) => c.name)).toEqual(["Alpha", "Beta", "Gamma"]);
    expect((await companiesRepository.findWithLotAssignments()).map((c) => c.id)).toEqual([global.id]);
    expect(own.isActive).toBe(true);
  });

  it("replaces lot links and reports removed links as deletes and added links as upserts", async () => {
    const company = await makeCompany("Martin", null);
    env.mutations.length = 0;
    await companiesRepository.replaceLots(company.id, ["lot_01_vrd", "lot_02_demolition_curage"]);
    await companiesRepository.replaceLots(company.id, ["lot_02_demolition_curage", "lot_03_go_maconnerie"]);
    expect((await companiesRepository.findLotIds(company.id)).sort()).toEqual(["lot_02_demolition_curage", "lot_03_go_maconnerie"]);
    await companiesRepository.replaceLots(company.id, []);
    const id = (lot: string) => `company_lot ${company.id}|${lot}`;
    expect(env.mutations).toEqual([
      `${id("lot_01_vrd")} upsert`,
      `${id("lot_02_demolition_curage")} upsert`,
      `${id("lot_01_vrd")} delete`,
      `${id("lot_03_go_maconnerie")} upsert`,
      `${id("lot_02_demolition_curage")} delete`,
      `${id("lot_03_go_maconnerie")} delete`,
    ]);
  });

  it("keeps the former links and reports nothing when a replacement fails", async () => {
    const company = await makeCompany("Martin", null);
    await companiesRepository.replaceLots(company.id, ["lot_01_vrd"]);
    env.mutations.length = 0;
    await expect(companiesRepository.replaceLots(company.id, ["lot_02_demolition_curage", "lot_02_demolition_curage"])).rejects.toThrow(/UNIQUE/);
    expect(await companiesRepository.findLotIds(company.id)).toEqual(["lot_01_vrd"]);
    expect(env.mutations).toEqual([]);
  });

  it("updates a live company and gives null for a deleted one", async () => {
    const company = await makeCompany("Martin", null, { email: "a@b.fr" });
    const updated = await companiesRepository.update(company.id, { phone: "0102", isActive: false });
    expect(updated).toMatchObject({ email: "a@b.fr", phone: "0102", isActive: false });
    await companiesRepository.softDelete(company.id);
    expect(await companiesRepository.update(company.id, { phone: "x" })).toBeNull();
    expect(env.mutations).toEqual([`company ${company.id} upsert`, `company ${company.id} upsert`, `company ${company.id} delete`]);
  });
});
