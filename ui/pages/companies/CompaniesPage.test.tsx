import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { makeCompany, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { renderAtRoute } from "../projects/projectPagesTestKit";
import { CompaniesPage } from "./CompaniesPage";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

async function showDirectory() {
  renderAtRoute(<CompaniesPage />, "/companies");
  expect(screen.getByRole("status").textContent).toBe("Chargement de l'annuaire…");
  await screen.findByRole("heading", { level: 1, name: "Entreprises & lots" });
}

/** Each directory row as its texts: name, contact line and chips (or "Aucun lot associé"), the avatar left out. */
const directoryRows = () =>
  screen
    .getAllByRole("link")
    .filter((link) => /^\/companies\/(?!new$)/.test(link.getAttribute("href") ?? ""))
    .map((link) => within(link).getAllByText(/./).slice(1).map((part) => part.textContent));

const catalogRows = () => within(screen.getByRole("table")).getAllByRole("row").slice(1).map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent));

describe("CompaniesPage", () => {
  it("lists companies by name with their contact line and the chips of explicit and implied lot links", async () => {
    const project = await makeProject();
    const six = await makeCompany("Électricité Moreau", null, { contactName: "Paul Moreau", city: "Lyon" });
    await companiesRepository.replaceLots(six.id, ["lot_19_pisciniste", "lot_01_vrd", "lot_03_go_maconnerie", "moe_architecte", "lot_02_demolition_curage", "lot_04_desamiantage"]);
    const roofer = await makeCompany("charpentes Alpines", project.id, { city: "Annecy" });
    await lotsRepository.create({ projectId: project.id, companyId: roofer.id, number: "05", name: "Charpente / Couverture / Zinguerie", displayOrder: 5 });
    const custom = await lotsRepository.createCatalogLot("PERSO_1", "Nettoyage", "chantier", 21);
    const cleaner = await makeCompany("Bureau Alpha", null, { contactName: "Anne" });
    await companiesRepository.replaceLots(cleaner.id, [custom.id, "moe_bet_structure"]);
    await makeCompany("Zinc & Co", null);

    await showDirectory();
    expect(screen.getByRole("tab", { name: "Entreprises (4)" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tab", { name: "Catalogue lots (31)" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Nouvelle entreprise" }).getAttribute("href")).toBe("/companies/new");
    expect(directoryRows()).toEqual([
      ["Bureau Alpha", "Anne", "Nettoyage", "BET Structure"],
      // A project company is in the directory too; its lot 05 implies the chip 05.
      ["charpentes Alpines", "Annecy", "05"],
      // Catalogue order (numeric codes, then moe), four chips and the rest counted.
      ["Électricité Moreau", "Paul Moreau · Lyon", "01", "02", "03", "04", "+2"],
      ["Zinc & Co", "—", "Aucun lot associé"],
    ]);
  });

  it("searches the companies by contact, city, e-mail and phone, and keeps the search on the catalogue tab", async () => {
    const user = userEvent.setup();
    await makeCompany("Maçonnerie Dupont", null, { contactName: "Jean Dupont", city: "Lyon", email: "jd@dupont.fr" });
    await makeCompany("Couverture Leroy", null, { phone: "04 05 06" });
    await showDirectory();
    const search = screen.getByRole("searchbox");
    expect(search.getAttribute("placeholder")).toBe("Entreprise, contact, ville…");
    await user.type(search, " DUPONT.FR ");
    expect(directoryRows().map((row) => row[0])).toEqual(["Maçonnerie Dupont"]);
    await user.clear(search);
    await user.type(search, "04 05");
    expect(directoryRows().map((row) => row[0])).toEqual(["Couverture Leroy"]);
    await user.type(search, "x");
    expect(screen.getByRole("heading", { name: "Aucune entreprise" })).toBeTruthy();
    expect(screen.getByText("Créez une entreprise ou synchronisez depuis le mobile.")).toBeTruthy();
    expect(screen.getAllByRole("link", { name: "Nouvelle entreprise" })).toHaveLength(2);

    await user.clear(search);
    await user.type(search, "05");
    await user.click(screen.getByRole("tab", { name: "Catalogue lots (30)" }));
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("05");
    expect(screen.getByRole("searchbox").getAttribute("placeholder")).toBe("Code ou nom de lot…");
    expect(catalogRows()).toEqual([["05", "05 - Charpente / Couverture / Zinguerie", "Chantier", "Oui"]]);
    await user.clear(screen.getByRole("searchbox"));
    await user.type(screen.getByRole("searchbox"), "zingu");
    expect(catalogRows().map((row) => row[0])).toEqual(["05"]);
    await user.type(screen.getByRole("searchbox"), "zzz");
    expect(screen.getByRole("heading", { name: "Catalogue vide" })).toBeTruthy();
    expect(screen.getByText("Aucun lot ne correspond à la recherche.")).toBeTruthy();
  });

  it("orders the catalogue by code with digits as numbers, built-in entries marked", async () => {
    const user = userEvent.setup();
    await lotsRepository.createCatalogLot("2B", "Sondages", "chantier", 21);
    await lotsRepository.createCatalogLot("ARCHIVES", "Archiviste", "moe", 111);
    await showDirectory();
    await user.click(screen.getByRole("tab", { name: "Catalogue lots (32)" }));
    const rows = catalogRows();
    expect(rows.map((row) => row[0])).toEqual([
      "01", "02", "2B", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20",
      "ARCHITECTE", "ARCHIVES", "BET_ACOUSTIQUE", "BET_FLUIDES", "BET_STRUCTURE", "BET_THERMIQUE", "BUREAU_CONTROLE", "CSPS", "GEOMETRE", "MOA", "MOE",
    ]);
    expect(rows[2]).toEqual(["2B", "2B - Sondages", "Chantier", "—"]);
    expect(rows.find((row) => row[0] === "MOA")).toEqual(["MOA", "Maître d'ouvrage", "MOE", "Oui"]);
  });

  it("shows a failed read in its error line and the empty lists", async () => {
    await makeCompany("Maçonnerie Dupont", null);
    await env.db.execAsync("ALTER TABLE companies RENAME TO companies_gone;");
    await showDirectory();
    expect(screen.getByRole("alert").textContent).toMatch(/no such table: companies/);
    expect(screen.getByRole("tab", { name: "Entreprises (0)" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Catalogue lots (30)" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Aucune entreprise" })).toBeTruthy();
  });
});
