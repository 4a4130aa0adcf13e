import { describe, expect, it } from "vitest";
import { makeCompany } from "../testing/repoFixtures";
import { useProjectEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { lotsRepository } from "./lotsRepository";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

const codes = async (category = "chantier") =>
  (await env.db.getAllAsync<{ id: string; code: string; display_order: number }>("SELECT id, code, display_order FROM lot_catalog WHERE category = ? AND is_active = 1 ORDER BY display_order", [category])).map(
    (r) => `${r.display_order}:${r.code}:${r.id}`,
  );

async function addLot(number: string | null, name: string, displayOrder = 0) {
  return lotsRepository.create({ projectId, number, name, displayOrder });
}

describe("project lots", () => {
  it("sorts numeric numbers by value, then others by text, then display order and latest update", async () => {
    for (const n of ["2", "10", "01", "A", null, "PERSO_X", "10bis"]) await addLot(n, `Lot ${n}`);
    const order = (await lotsRepository.findByProjectId(projectId)).map((l) => l.number);
    expect(order).toEqual(["01", "2", "10", "10bis", null, "A", "PERSO_X"]);
  });

  it("creates, updates and soft-deletes with the expected reports", async () => {
    const lot = await addLot("07", "Menuiseries");
    const updated = await lotsRepository.update(lot.id, { name: "Menuiseries ext.", color: null });
    expect(updated).toMatchObject({ name: "Menuiseries ext.", number: "07" });
    expect(updated!.updatedAt >= lot.updatedAt).toBe(true);
    await lotsRepository.softDelete(lot.id);
    expect(await lotsRepository.findById(lot.id)).toBeNull();
    expect(await lotsRepository.update(lot.id, { name: "x" })).toBeNull();
    expect(env.mutations).toEqual([`lot ${lot.id} upsert`, `lot ${lot.id} upsert`, `lot ${lot.id} delete`]);
  });
});

describe("catalogue code cascade", () => {
  it("moving 20 to 08 shifts 08..19 up, carries project lots with the same names and renumbers", async () => {
    const echafaudage = await addLot("08", "Echafaudage");
    const pisciniste = await addLot("20", "Pisciniste");
    const renamed = await addLot("08", "Echafaudage modifié");
    const entry = await lotsRepository.updateCatalogLotCodeWithCascade("lot_19_pisciniste", "08");
    expect(entry).toMatchObject({ code: "08", displayOrder: 8 });
    const list = await codes();
    expect(list.slice(6, 10)).toEqual(["7:07:lot_07_menuiseries_exterieures", "8:08:lot_19_pisciniste", "9:09:lot_08_echafaudage", "10:10:lot_08_traitement_facades"]);
    expect(list[19]).toBe("20:20:lot_18_cvc_plb");
    expect((await lotsRepository.findById(echafaudage.id))!.number).toBe("09");
    expect((await lotsRepository.findById(echafaudage.id))!.displayOrder).toBe(9);
    expect((await lotsRepository.findById(pisciniste.id))!.number).toBe("08");
    expect((await lotsRepository.findById(renamed.id))!.number).toBe("08");
    expect(env.mutations.filter((m) => m.startsWith("lot_catalog"))).toHaveLength(20);
    expect(env.mutations.filter((m) => m.startsWith("lot "))).toEqual([`lot ${echafaudage.id} upsert`, `lot ${pisciniste.id} upsert`, `lot ${renamed.id} upsert`]);
  });

  it("moving 05 to 08 shifts 08..20 up to 21 and leaves 05 free", async () => {
    await lotsRepository.updateCatalogLotCodeWithCascade("lot_05_charpente_couverture_zinguerie", "08");
    const list = await codes();
    expect(list.map((c) => c.split(":")[1])).toEqual(["01", "02", "03", "04", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"]);
  });

  it("pads shifted codes to the wider of their own and the target's widths", async () => {
    const a = await lotsRepository.createCatalogLot("099", "Cent moins un", "chantier", 50);
    const b = await lotsRepository.createCatalogLot("0120", "Cent vingt", "chantier", 51);
    const m = await lotsRepository.createCatalogLot("150", "Cent cinquante", "chantier", 52);
    await lotsRepository.updateCatalogLotCodeWithCascade(m.id, "099");
    const rows = await env.db.getAllAsync<{ id: string; code: string }>("SELECT id, code FROM lot_catalog WHERE id IN (?, ?, ?) ORDER BY display_order", [a.id, b.id, m.id]);
    expect(rows).toEqual([
      { id: m.id, code: "099" },
      { id: a.id, code: "100" },
      { id: b.id, code: "0121" },
    ]);
  });

  it("refuses a code taken in another letter case, and a blank code, and changes nothing", async () => {
    const before = await codes("moe");
    await expect(lotsRepository.updateCatalogLotCodeWithCascade("moe_architecte", "moe")).rejects.toThrow("Ce code est déjà utilisé dans le catalogue. Utilisez un code libre.");
    await expect(lotsRepository.updateCatalogLotCodeWithCascade("moe_architecte", "  ")).rejects.toThrow("Numéro / code obligatoire");
    expect(await codes("moe")).toEqual(before);
    expect(env.mutations).toEqual([]);
  });

  it("changes nothing for the same code with blanks around it", async () => {
    const entry = await lotsRepository.updateCatalogLotCodeWithCascade("lot_01_vrd", " 01 ");
    expect(entry!.code).toBe("01");
    expect(env.mutations).toEqual([]);
  });

  it("rolls back every move when a shift collides with a retired entry", async () => {
    const retired = await lotsRepository.createCatalogLot("21", "Ancien lot", "chantier", 21);
    await lotsRepository.deactivateCatalogLot(retired.id);
    const before = await codes();
    await expect(lotsRepository.updateCatalogLotCodeWithCascade("lot_05_charpente_couverture_zinguerie", "08")).rejects.toThrow(/UNIQUE/);
    expect(await codes()).toEqual(before);
  });

  it("gives temporary codes that never survive a cascade", async () => {
    await lotsRepository.updateCatalogLotCodeWithCascade("lot_03_go_maconnerie", "12");
    expect(await env.db.getFirstAsync("SELECT COUNT(*) AS n FROM lot_catalog WHERE code LIKE '__TMP%'")).toEqual({ n: 0 });
  });
});

describe("catalogue entries and company links", () => {
  it("refuses to retire a built-in entry; a retired entry loses its links and leaves the list", async () => {
    await expect(lotsRepository.deactivateCatalogLot("lot_01_vrd")).rejects.toThrow("Ce corps d'état fait partie du catalogue par défaut et ne peut pas être supprimé.");
    const custom = await lotsRepository.createCatalogLot("30", "Serrurerie", "chantier", 30);
    const company = await makeCompany("Serrures SA", null);
    await env.db.runAsync("INSERT INTO company_lots (company_id, lot_catalog_id, created_at) VALUES (?, ?, 'x')", [company.id, custom.id]);
    env.mutations.length = 0;
    const retired = await lotsRepository.deactivateCatalogLot(custom.id);
    expect(retired!.isActive).toBe(false);
    expect((await lotsRepository.findAllCatalogLots()).some((e) => e.id === custom.id)).toBe(false);
    expect(await lotsRepository.findCatalogIdsForCompany(company.id)).toEqual([]);
    expect(env.mutations).toEqual([`lot_catalog ${custom.id} delete`, `company_lot ${company.id}|${custom.id} delete`]);
    expect(await lotsRepository.deactivateCatalogLot("nope")).toBeNull();
  });

  it("links companies explicitly and through lots named like an active entry", async () => {
    const a = await makeCompany("A", projectId);
    const b = await makeCompany("B", projectId);
    const c = await makeCompany("C", projectId);
    await env.db.runAsync("INSERT INTO company_lots (company_id, lot_catalog_id, created_at) VALUES (?, 'moe_moe', 'x')", [a.id]);
    await lotsRepository.create({ projectId, companyId: a.id, number: "99", name: "VRD", displayOrder: 0 });
    await lotsRepository.create({ projectId, companyId: b.id, number: "01", name: "Inconnu", displayOrder: 0 });
    const map = await lotsRepository.findCatalogIdsByCompanyIds([a.id, b.id, c.id]);
    expect(map.get(a.id)).toEqual(["moe_moe", "lot_01_vrd"]);
    expect(map.get(b.id)).toEqual([]);
    expect(map.get(c.id)).toEqual([]);
  });

  it("reseeds a missing built-in entry on the next catalogue read", async () => {
    await env.db.runAsync("DELETE FROM lot_catalog WHERE id = 'moe_csps'");
    const all = await lotsRepository.findAllCatalogLots();
    expect(all).toHaveLength(30);
    expect(all[0].code).toBe("01");
    expect(all.slice(20).map((e) => e.code)).toEqual(["ARCHITECTE", "BET_ACOUSTIQUE", "BET_FLUIDES", "BET_STRUCTURE", "BET_THERMIQUE", "BUREAU_CONTROLE", "CSPS", "GEOMETRE", "MOA", "MOE"]);
  });
});
