import { describe, expect, it } from "vitest";
import { makeObservation } from "../testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { observationsRepository } from "./observationsRepository";
import { observationSubcategoriesRepository } from "./observationSubcategoriesRepository";

let env: RepoTestEnv;
let projectId: string;
let meetingId: string;
useProjectMeetingEnvPerTest((opened) => ({ env, projectId, meetingId } = opened));

describe("observation subcategories", () => {
  it("numbers per lot, lists general ones first, and reports nothing", async () => {
    const a = await observationSubcategoriesRepository.create({ projectId, lotId: "lot-1", name: "  Façade nord " });
    const b = await observationSubcategoriesRepository.create({ projectId, lotId: "lot-1", name: "Façade sud" });
    const g = await observationSubcategoriesRepository.create({ projectId, lotId: null, name: "Général" });
    expect([a.name, a.displayOrder, b.displayOrder, g.displayOrder]).toEqual(["Façade nord", 0, 1, 0]);
    expect((await observationSubcategoriesRepository.findByProjectId(projectId)).map((s) => s.name)).toEqual(["Général", "Façade nord", "Façade sud"]);
    expect((await observationSubcategoriesRepository.findByProjectAndLot(projectId, null)).map((s) => s.id)).toEqual([g.id]);
    await expect(observationSubcategoriesRepository.create({ projectId, name: "   " })).rejects.toThrow("Le nom de la sous-catégorie est obligatoire");
    await expect(observationSubcategoriesRepository.update(a.id, { name: " " })).rejects.toThrow("Le nom de la sous-catégorie est obligatoire");
    expect(await observationSubcategoriesRepository.update(a.id, { displayOrder: 5 })).toMatchObject({ name: "Façade nord", displayOrder: 5 });
    expect(env.mutations).toEqual([]);
  });

  it("clears a removed subcategory from its observations", async () => {
    const s = await observationSubcategoriesRepository.create({ projectId, name: "Toiture" });
    const o = await makeObservation(projectId, meetingId, { subcategoryId: s.id });
    env.mutations.length = 0;
    await observationSubcategoriesRepository.softDelete(s.id);
    expect((await observationsRepository.findById(o.id))!.subcategoryId).toBeNull();
    expect(await observationSubcategoriesRepository.findById(s.id)).toBeNull();
    expect(env.mutations).toEqual([]);
  });
});
