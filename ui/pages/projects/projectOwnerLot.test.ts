import { describe, expect, it } from "vitest";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import { makeCompany } from "../../data/testing/repoFixtures";
import { useProjectEnvPerTest, type ProjectEnv } from "../../data/testing/repoTestEnv";
import { assignProjectOwnerLot, findOwnerCatalogEntry, LOT_OWNER_MATCH, PICKER_OWNER_MATCH } from "./projectOwnerLot";

let state: ProjectEnv;
useProjectEnvPerTest((opened) => (state = opened));

async function ownerLots() {
  return (await lotsRepository.findByProjectId(state.projectId)).map((l) => ({ number: l.number, name: l.name, companyId: l.companyId, displayOrder: l.displayOrder }));
}

/** Retires the catalogue's owner entry as a user could have done on an older version. */
async function retireOwnerEntry() {
  await state.env.db.runAsync("UPDATE lot_catalog SET is_active = 0 WHERE code = 'MOA';");
}

describe("owner lot", () => {
  it("finds the catalogue's owner entry by code, else by name, among moe entries only", async () => {
    const catalogue = await lotsRepository.findAllCatalogLots();
    expect(findOwnerCatalogEntry(catalogue, LOT_OWNER_MATCH)).toMatchObject({ code: "MOA", name: "Maître d'ouvrage", category: "moe", displayOrder: 102 });
    const renamed = catalogue.filter((e) => e.code !== "MOA").concat({ ...catalogue[0], id: "x", code: "CLIENT", name: "Maître d'Ouvrage délégué", category: "moe" });
    expect(findOwnerCatalogEntry(renamed, PICKER_OWNER_MATCH)?.id).toBe("x");
    expect(findOwnerCatalogEntry([{ ...catalogue[0], code: "MOA", category: "chantier" }], LOT_OWNER_MATCH)).toBeNull();
    // Only the assignment trims the code and folds the name.
    const spaced = [{ ...catalogue[0], id: "y", code: " moa ", name: "Client", category: "moe" as const }];
    expect(findOwnerCatalogEntry(spaced, LOT_OWNER_MATCH)?.id).toBe("y");
    expect(findOwnerCatalogEntry(spaced, PICKER_OWNER_MATCH)).toBeNull();
  });

  it("is created from the catalogue entry, then pointed at another company, then cleared, and never deleted", async () => {
    const first = await makeCompany("Foncière Rhône", null);
    const second = await makeCompany("SCI Horizon", null);
    await assignProjectOwnerLot(state.projectId, null);
    expect(await ownerLots()).toEqual([]);

    await assignProjectOwnerLot(state.projectId, first.id);
    expect(await ownerLots()).toEqual([{ number: "MOA", name: "Maître d'ouvrage", companyId: first.id, displayOrder: 102 }]);
    await assignProjectOwnerLot(state.projectId, second.id);
    await assignProjectOwnerLot(state.projectId, null);
    expect(await ownerLots()).toEqual([{ number: "MOA", name: "Maître d'ouvrage", companyId: null, displayOrder: 102 }]);

    // The same company again writes nothing.
    state.env.mutations.length = 0;
    await assignProjectOwnerLot(state.projectId, null);
    expect(state.env.mutations).toEqual([]);
  });

  it("takes the first lot whose name holds « ouvrage » in lot order", async () => {
    const company = await makeCompany("SCI Horizon", null);
    await lotsRepository.create({ projectId: state.projectId, number: "01", name: "Ouvrages extérieurs", displayOrder: 0 });
    await lotsRepository.create({ projectId: state.projectId, number: "MOA", name: "Maître d'ouvrage", displayOrder: 5 });
    await assignProjectOwnerLot(state.projectId, company.id);
    expect((await ownerLots()).map((l) => [l.name, l.companyId])).toEqual([
      ["Ouvrages extérieurs", company.id],
      ["Maître d'ouvrage", null],
    ]);
  });

  it("without the catalogue entry, creates a lot numbered MOA after the project's lots", async () => {
    await retireOwnerEntry();
    const company = await makeCompany("SCI Horizon", null);
    await lotsRepository.create({ projectId: state.projectId, number: "02", name: "Gros œuvre", displayOrder: 4 });
    await assignProjectOwnerLot(state.projectId, company.id);
    expect((await ownerLots()).find((l) => l.number === "MOA")).toEqual({ number: "MOA", name: "Maître d'ouvrage", companyId: company.id, displayOrder: 5 });
  });
});
