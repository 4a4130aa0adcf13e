import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Link, Route, Routes } from "react-router";
import { describe, expect, it, vi } from "vitest";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { MOE_CATEGORY_MARKER } from "../../data/rules/companyOrdering";
import { makeCompany, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { ProjectLotsPage } from "./ProjectLotsPage";
import { refuseWrites, renderAtRoute } from "./projectPagesTestKit";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

type User = ReturnType<typeof userEvent.setup>;

async function showLots(projectId: string) {
  renderAtRoute(<ProjectLotsPage />, "/projects/:projectId/lots", `/projects/${projectId}/lots`);
  expect(screen.getByRole("status").textContent).toBe("Chargement des lots…");
  await screen.findByRole("heading", { level: 1 });
}

/** Every shown row as its cells: lot, category, company, code, actions. */
const tableRows = () =>
  within(screen.getByRole("table"))
    .getAllByRole("row")
    .slice(1)
    .map((row) => within(row).getAllByRole("cell").map((cell) => cell.textContent));

const rowNamed = (label: string) => {
  const row = within(screen.getByRole("table"))
    .getAllByRole("row")
    .find((candidate) => within(candidate).queryAllByRole("cell")[0]?.textContent === label);
  if (!row) throw new Error(`no row ${label}`);
  return row;
};

const rowOf = (label: string) => tableRows().find((cells) => cells[0] === label);
const panel = () => screen.getByRole("complementary");
const offered = () => within(within(panel()).getByRole("listbox", { name: "Entreprises" })).getAllByRole("option").map((option) => option.textContent);

/** Waits for the page to stand still again after an action that closes the panel or the dialog and reloads. */
async function reloaded() {
  await waitFor(() => {
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("complementary")).toBeNull();
    expect(screen.getByRole("table")).toBeTruthy();
  });
}

async function chooseCompany(user: User, name: string) {
  await user.click(within(panel()).getByRole("option", { name: new RegExp(`^${name}`) }));
}

async function newLot(user: User, name: string, code: string, options: { category?: string; scope?: string } = {}) {
  await user.click(screen.getByRole("button", { name: "Nouveau lot" }));
  const dialog = screen.getByRole("dialog", { name: "Nouveau lot" });
  await user.type(within(dialog).getByLabelText("Nom"), name);
  await user.type(within(dialog).getByLabelText("Code"), code);
  if (options.category) await user.selectOptions(within(dialog).getByLabelText("Catégorie"), options.category);
  if (options.scope) await user.selectOptions(within(dialog).getByLabelText("Portée"), options.scope);
  await user.click(within(dialog).getByRole("button", { name: "Créer" }));
}

describe("ProjectLotsPage", () => {
  it("shows the not-found view for an unknown project", async () => {
    await showLots("inconnu");
    expect(screen.getByRole("heading", { level: 1, name: "Chantier introuvable" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Chantiers" }).getAttribute("href")).toBe("/projects");
  });

  it("lists the whole catalogue for a new project and creates the lot 05 when a company is saved on it", async () => {
    const user = userEvent.setup();
    const project = await makeProject({ name: "Résidence Les Tilleuls" });
    const roofer = await makeCompany("Charpentes Alpines", null, { contactName: "Marc" });
    await companiesRepository.replaceLots(roofer.id, ["lot_05_charpente_couverture_zinguerie"]);
    await showLots(project.id);
    expect(screen.getByRole("heading", { level: 1, name: "Lots — Résidence Les Tilleuls" })).toBeTruthy();
    expect(screen.getByText("Affectation des corps d'état aux entreprises pour ce chantier.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Fiche chantier" }).getAttribute("href")).toBe(`/projects/${project.id}`);
    const rows = tableRows();
    expect(rows).toHaveLength(30);
    expect(rows[0]).toEqual(["01 - VRD", "Entreprise", "—", "01", "—"]);
    expect(rows[20]).toEqual(["Architecte", "MOE/MOA", "—", "ARCHITECTE", "—"]);
    expect(rows.map((cells) => cells[3]).slice(19)).toEqual(["20", "ARCHITECTE", "BET_ACOUSTIQUE", "BET_FLUIDES", "BET_STRUCTURE", "BET_THERMIQUE", "BUREAU_CONTROLE", "CSPS", "GEOMETRE", "MOA", "MOE"]);

    await user.click(rowNamed("05 - Charpente / Couverture / Zinguerie"));
    expect(within(panel()).getByRole("heading", { name: "Affectation" })).toBeTruthy();
    expect(within(panel()).getByText("05 - Charpente / Couverture / Zinguerie")).toBeTruthy();
    expect(within(panel()).queryByLabelText("Nom")).toBeNull();
    expect(within(panel()).queryByLabelText("Catégorie")).toBeNull();
    expect(within(panel()).queryByRole("button", { name: "Supprimer le lot" })).toBeNull();
    expect((within(panel()).getByLabelText("Code / numéro") as HTMLInputElement).value).toBe("05");
    expect(offered()).toEqual(["CCharpentes AlpinesMarc"]);
    await chooseCompany(user, "Charpentes Alpines");
    expect(offered()).toEqual(["CCharpentes AlpinesMarcSélectionnée"]);
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    await reloaded();
    expect(rowOf("05 - Charpente / Couverture / Zinguerie")).toEqual(["05 - Charpente / Couverture / Zinguerie", "Entreprise", "Charpentes Alpines", "05", "—"]);
    expect((await lotsRepository.findByProjectId(project.id)).map((l) => [l.number, l.name, l.companyId, l.displayOrder, l.color])).toEqual([
      ["05", "Charpente / Couverture / Zinguerie", roofer.id, 5, null],
    ]);
  });

  it("marks a saved moe lot, keeps the entry's order without digits, and changes a number for the project only", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await showLots(project.id);
    await user.click(rowNamed("BET Structure"));
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    await reloaded();
    await user.click(rowNamed("05 - Charpente / Couverture / Zinguerie"));
    await user.clear(within(panel()).getByLabelText("Code / numéro"));
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    expect(within(panel()).getByRole("alert").textContent).toBe("Numéro / code obligatoire");
    await user.type(within(panel()).getByLabelText("Code / numéro"), " 5A ");
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    await reloaded();
    expect(rowOf("5A - Charpente / Couverture / Zinguerie")).toEqual(["5A - Charpente / Couverture / Zinguerie", "Entreprise", "—", "5A", "—"]);
    expect(tableRows()).toHaveLength(30);
    expect((await lotsRepository.findByProjectId(project.id)).map((l) => [l.number, l.name, l.companyId, l.displayOrder, l.color])).toEqual([
      ["5A", "Charpente / Couverture / Zinguerie", null, 5, null],
      ["BET_STRUCTURE", "BET Structure", null, 103, MOE_CATEGORY_MARKER],
    ]);
    // The catalogue itself keeps its code.
    expect((await lotsRepository.findAllCatalogLots()).find((entry) => entry.id === "lot_05_charpente_couverture_zinguerie")!.code).toBe("05");
  });

  it("lists project-only lots after the catalogue, a lot named like an entry on that entry, and refuses a code used on the project", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    const other = await makeProject({ name: "Autre" });
    await lotsRepository.create({ projectId: project.id, number: "X1", name: "VRD", displayOrder: 7 });
    await lotsRepository.create({ projectId: project.id, number: null, name: "Signalétique", displayOrder: 8 });
    await lotsRepository.create({ projectId: other.id, number: "ab1", name: "Abords", displayOrder: 1 });
    await showLots(project.id);
    expect(rowOf("X1 - VRD")).toEqual(["X1 - VRD", "Entreprise", "—", "X1", "—"]);
    expect(tableRows().at(-1)).toEqual(["Signalétique", "Entreprise", "—", "PERSO", "ÉditerSupprimer"]);
    expect(tableRows()).toHaveLength(31);

    await newLot(user, " ", "X");
    expect(within(screen.getByRole("dialog")).getByRole("alert").textContent).toBe("Nom et code obligatoires");
    await user.clear(within(screen.getByRole("dialog")).getByLabelText("Nom"));
    await user.clear(within(screen.getByRole("dialog")).getByLabelText("Code"));
    await newLot(user, "Abords", "x1");
    expect((await within(screen.getByRole("dialog")).findByRole("alert")).textContent).toBe("Ce code est déjà utilisé sur ce chantier.");
    // Cancelling keeps what was typed for the next opening.
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Annuler" }));
    await user.click(screen.getByRole("button", { name: "Nouveau lot" }));
    expect((within(screen.getByRole("dialog")).getByLabelText("Nom") as HTMLInputElement).value).toBe("Abords");
    expect(within(screen.getByRole("dialog")).queryByRole("alert")).toBeNull();
    await user.clear(within(screen.getByRole("dialog")).getByLabelText("Code"));
    await user.type(within(screen.getByRole("dialog")).getByLabelText("Code"), "AB1");
    await user.selectOptions(within(screen.getByRole("dialog")).getByLabelText("Catégorie"), "Intervenants MOE/MOA");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Créer" }));
    await reloaded();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(rowOf("Abords")).toEqual(["Abords", "MOE/MOA", "—", "AB1", "ÉditerSupprimer"]);
    const created = (await lotsRepository.findByProjectId(project.id)).find((l) => l.name === "Abords")!;
    expect(created).toMatchObject({ number: "AB1", companyId: null, displayOrder: 9, color: MOE_CATEGORY_MARKER });
    await user.click(screen.getByRole("button", { name: "Nouveau lot" }));
    expect((within(screen.getByRole("dialog")).getByLabelText("Nom") as HTMLInputElement).value).toBe("");
    expect((within(screen.getByRole("dialog")).getByLabelText("Portée") as HTMLSelectElement).value).toBe("project");
  });

  it("edits and deletes a project-only lot, refusing a blank name", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await lotsRepository.create({ projectId: project.id, number: "P1", name: "Clôtures", displayOrder: 1 });
    await showLots(project.id);
    await user.click(within(rowNamed("P1 - Clôtures")).getByRole("button", { name: "Éditer" }));
    expect(within(panel()).getByRole("heading", { name: "Éditer le lot" })).toBeTruthy();
    expect(within(panel()).getByText("Lot propre au chantier : toutes les entreprises sont proposées.")).toBeTruthy();
    expect(within(panel()).queryByRole("button", { name: "Rechercher aussi hors corps d'état" })).toBeNull();
    await user.clear(within(panel()).getByLabelText("Nom"));
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    expect(within(panel()).getByRole("alert").textContent).toBe("Nom du lot obligatoire");
    await user.type(within(panel()).getByLabelText("Nom"), "Clôtures provisoires");
    await user.clear(within(panel()).getByLabelText("Code / numéro"));
    await user.type(within(panel()).getByLabelText("Code / numéro"), "P12");
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    await reloaded();
    const [lot] = await lotsRepository.findByProjectId(project.id);
    expect(lot).toMatchObject({ number: "P12", name: "Clôtures provisoires", displayOrder: 12, color: null });

    await user.click(within(rowNamed("P12 - Clôtures provisoires")).getByRole("button", { name: "Supprimer" }));
    const dialog = screen.getByRole("dialog", { name: "Supprimer ce lot ?" });
    expect(within(dialog).getByText("Le lot sera retiré du chantier ou désactivé dans le catalogue.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    await reloaded();
    expect(rowOf("P12 - Clôtures provisoires")).toBeUndefined();
    expect(await lotsRepository.findByProjectId(project.id)).toEqual([]);
  });

  it("offers the companies of the lot's trade, the others behind the switch, and the current company always", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    const roofer = await makeCompany("Zinguerie Rhône", null);
    await companiesRepository.replaceLots(roofer.id, ["lot_05_charpente_couverture_zinguerie"]);
    const painter = await makeCompany("Peintures Éclat", null, { contactName: "Léa", city: "Vienne" });
    await companiesRepository.replaceLots(painter.id, ["lot_16_peinture_interieure"]);
    const holder = await makeCompany("Ateliers Durand", project.id);
    await lotsRepository.create({ projectId: project.id, companyId: holder.id, number: "05", name: "Charpente / Couverture / Zinguerie", displayOrder: 5 });
    await showLots(project.id);
    await user.click(rowNamed("05 - Charpente / Couverture / Zinguerie"));
    expect(offered()).toEqual(["AAteliers DurandDirigeant non renseignéSélectionnée", "ZZinguerie RhôneDirigeant non renseigné"]);
    await user.click(within(panel()).getByRole("button", { name: "Rechercher aussi hors corps d'état" }));
    expect(offered()).toEqual([
      "AAteliers DurandDirigeant non renseignéSélectionnée",
      "PPeintures ÉclatLéa • Hors corps d'état",
      "ZZinguerie RhôneDirigeant non renseigné",
    ]);
    await user.type(within(panel()).getByRole("searchbox"), "VIENNE");
    expect(offered()).toEqual(["PPeintures ÉclatLéa • Hors corps d'état"]);
    await user.type(within(panel()).getByRole("searchbox"), "x");
    expect(within(panel()).getByText("Aucune entreprise trouvée avec cette recherche.")).toBeTruthy();
    await user.click(within(panel()).getByRole("button", { name: "Masquer les entreprises hors corps d'état" }));
    expect(within(panel()).getByText("Aucune entreprise compatible pour ce lot.")).toBeTruthy();

    // Taking the company off the lot keeps the lot, unassigned.
    await user.click(within(panel()).getByRole("button", { name: "Retirer l'entreprise du lot" }));
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    await reloaded();
    expect(rowOf("05 - Charpente / Couverture / Zinguerie")![2]).toBe("—");
    expect((await lotsRepository.findByProjectId(project.id))[0]).toMatchObject({ companyId: null, number: "05" });
  });

  it("starts the company picker afresh when another row is selected", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await showLots(project.id);
    await user.click(rowNamed("01 - VRD"));
    await user.click(within(panel()).getByRole("button", { name: "Rechercher aussi hors corps d'état" }));
    await user.type(within(panel()).getByRole("searchbox"), "dupont");
    await user.click(within(panel()).getByRole("button", { name: "Créer une nouvelle entreprise" }));
    await user.click(rowNamed("02 - Démolition / Curage"));
    expect(within(panel()).getByText("02 - Démolition / Curage")).toBeTruthy();
    expect(within(panel()).getByRole("button", { name: "Rechercher aussi hors corps d'état" })).toBeTruthy();
    expect((within(panel()).getByRole("searchbox") as HTMLInputElement).value).toBe("");
    expect(within(panel()).queryByLabelText("Nom entreprise *")).toBeNull();
  });

  it("filters the rows by assignment and by label or company", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    const mason = await makeCompany("Maçonnerie Dupont", null);
    await lotsRepository.create({ projectId: project.id, companyId: mason.id, number: "03", name: "GO / Maçonnerie", displayOrder: 3 });
    await lotsRepository.create({ projectId: project.id, number: "04", name: "Désamiantage", displayOrder: 4 });
    await showLots(project.id);
    await user.selectOptions(screen.getByRole("combobox", { name: "Filtrer les affectations" }), "Affectés");
    expect(tableRows().map((cells) => cells[0])).toEqual(["03 - GO / Maçonnerie"]);
    await user.selectOptions(screen.getByRole("combobox", { name: "Filtrer les affectations" }), "Non affectés");
    expect(tableRows()).toHaveLength(29);
    expect(rowOf("04 - Désamiantage")).toBeTruthy();
    await user.selectOptions(screen.getByRole("combobox", { name: "Filtrer les affectations" }), "Tous");
    await user.type(screen.getByRole("searchbox", { name: "Rechercher" }), "DUPONT");
    expect(tableRows().map((cells) => cells[0])).toEqual(["03 - GO / Maçonnerie"]);
    await user.clear(screen.getByRole("searchbox", { name: "Rechercher" }));
    await user.type(screen.getByRole("searchbox", { name: "Rechercher" }), "nothing");
    // The table keeps its header and has no rows.
    expect(tableRows()).toEqual([]);
  });

  it("adds a catalogue lot on a free code only, and recodes a custom entry through the cascade", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await lotsRepository.create({ projectId: project.id, number: "05", name: "Charpente / Couverture / Zinguerie", displayOrder: 5 });
    await showLots(project.id);
    // A new entry starts on a temporary code, so a code in use is refused
    // (the cascade moves numeric codes only) and the entry is retired again.
    await newLot(user, "Ravalement", "MOA", { scope: "Ajouter au catalogue global" });
    expect((await within(screen.getByRole("dialog")).findByRole("alert")).textContent).toBe("Ce code est déjà utilisé dans le catalogue. Utilisez un code libre.");
    await user.clear(within(screen.getByRole("dialog")).getByLabelText("Code"));
    await user.type(within(screen.getByRole("dialog")).getByLabelText("Code"), "05");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Créer" }));
    expect((await within(screen.getByRole("dialog")).findByText("Ce code est déjà utilisé dans le catalogue. Utilisez un code libre.")).textContent).toBeTruthy();
    expect((await lotsRepository.findAllCatalogLots()).some((entry) => entry.name === "Ravalement")).toBe(false);

    await user.clear(within(screen.getByRole("dialog")).getByLabelText("Code"));
    await user.type(within(screen.getByRole("dialog")).getByLabelText("Code"), "21");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Créer" }));
    await reloaded();
    expect(rowOf("21 - Ravalement")).toEqual(["21 - Ravalement", "Entreprise", "—", "21", "ÉditerSupprimer"]);
    expect((await lotsRepository.findAllCatalogLots()).find((e) => e.name === "Ravalement")).toMatchObject({ code: "21", category: "chantier", displayOrder: 21 });

    // Moving the custom entry onto 05 shifts 05 to 20 up by one; the project's lot 05 follows its entry.
    await user.click(within(rowNamed("21 - Ravalement")).getByRole("button", { name: "Éditer" }));
    await user.clear(within(panel()).getByLabelText("Code / numéro"));
    await user.type(within(panel()).getByLabelText("Code / numéro"), "05");
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    await reloaded();
    expect(tableRows().slice(3, 7).map((cells) => cells[0])).toEqual([
      "04 - Désamiantage",
      "05 - Ravalement",
      "06 - Charpente / Couverture / Zinguerie",
      "07 - Étanchéité",
    ]);
    expect(rowOf("21 - Pisciniste")).toBeTruthy();
    expect((await lotsRepository.findByProjectId(project.id)).map((l) => [l.number, l.name, l.displayOrder])).toEqual([
      ["05", "Ravalement", 5],
      ["06", "Charpente / Couverture / Zinguerie", 6],
    ]);
    expect((await lotsRepository.findAllCatalogLots()).find((e) => e.name === "Ravalement")).toMatchObject({ code: "05", displayOrder: 5 });
  });

  it("refuses to recode a custom entry onto a lettered code in use, keeping the panel and its error", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await lotsRepository.createCatalogLot("NET", "Nettoyage", "chantier", 21);
    await showLots(project.id);
    await user.click(within(rowNamed("NET - Nettoyage")).getByRole("button", { name: "Éditer" }));
    await user.clear(within(panel()).getByLabelText("Code / numéro"));
    await user.type(within(panel()).getByLabelText("Code / numéro"), "moe");
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    expect((await within(panel()).findByRole("alert")).textContent).toBe("Ce code est déjà utilisé dans le catalogue. Utilisez un code libre.");
    expect(within(panel()).getByText("NET - Nettoyage")).toBeTruthy();
  });

  it("turns a deleted custom entry that the project uses into a project-only row that keeps its company", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    const cleaner = await makeCompany("Propreté Plus", null);
    const entry = await lotsRepository.createCatalogLot("NET", "Nettoyage", "chantier", 21);
    await companiesRepository.replaceLots(cleaner.id, [entry.id]);
    await lotsRepository.create({ projectId: project.id, companyId: cleaner.id, number: "NET", name: "Nettoyage", displayOrder: 21 });
    await showLots(project.id);
    expect(rowOf("NET - Nettoyage")).toEqual(["NET - Nettoyage", "Entreprise", "Propreté Plus", "NET", "ÉditerSupprimer"]);
    await user.click(rowNamed("NET - Nettoyage"));
    await user.click(within(panel()).getByRole("button", { name: "Supprimer le lot" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    await reloaded();
    expect(tableRows().at(-1)).toEqual(["NET - Nettoyage", "Entreprise", "Propreté Plus", "NET", "ÉditerSupprimer"]);
    expect((await lotsRepository.findAllCatalogLots()).some((e) => e.id === entry.id)).toBe(false);
    expect(await companiesRepository.findLotIds(cleaner.id)).toEqual([]);
  });

  it("creates a company from the picker of a row: linked to the entry, of this project, chosen but not yet assigned", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await showLots(project.id);
    await user.click(rowNamed("05 - Charpente / Couverture / Zinguerie"));
    expect(within(panel()).getByText("Aucune entreprise compatible pour ce lot.")).toBeTruthy();
    await user.click(within(panel()).getByRole("button", { name: "Créer une nouvelle entreprise" }));
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer l'entreprise" }));
    expect(within(panel()).getByRole("alert").textContent).toBe("Le nom de l'entreprise est obligatoire");
    await user.type(within(panel()).getByLabelText("Nom entreprise *"), " Toitures Martin ");
    await user.type(within(panel()).getByLabelText("Dirigeant"), "Paul");
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer l'entreprise" }));
    await waitFor(() => expect(offered()).toEqual(["TToitures MartinPaulSélectionnée"]));
    expect(within(panel()).queryByLabelText("Nom entreprise *")).toBeNull();
    const [company] = await companiesRepository.findAll();
    expect(company).toMatchObject({ name: "Toitures Martin", contactName: "Paul", projectId: project.id, trade: null });
    expect(await companiesRepository.findLotIds(company.id)).toEqual(["lot_05_charpente_couverture_zinguerie"]);
    expect(await lotsRepository.findByProjectId(project.id)).toEqual([]);
    expect(rowOf("05 - Charpente / Couverture / Zinguerie")![2]).toBe("—");
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    await reloaded();
    expect(rowOf("05 - Charpente / Couverture / Zinguerie")![2]).toBe("Toitures Martin");
  });

  it("shows a refused save in the panel, which keeps its row", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await refuseWrites(env.db, "INSERT ON lots", "disque plein");
    await showLots(project.id);
    await user.click(rowNamed("01 - VRD"));
    await user.click(within(panel()).getByRole("button", { name: "Enregistrer" }));
    expect((await within(panel()).findByRole("alert")).textContent).toMatch(/disque plein/);
    expect(within(panel()).getByText("01 - VRD")).toBeTruthy();
    expect(within(panel()).getByRole("button", { name: "Enregistrer" }).hasAttribute("disabled")).toBe(false);
  });

  it("opens an archived project's lots", async () => {
    const project = await makeProject({ name: "Ancien" });
    await projectsRepository.softDelete(project.id);
    await showLots(project.id);
    expect(screen.getByRole("heading", { level: 1, name: "Lots — Ancien" })).toBeTruthy();
  });
  it("shows the project moved to, even when the read of the project left answers last", async () => {
    const user = userEvent.setup();
    const left = await makeProject({ name: "Quitté" });
    const shown = await makeProject({ name: "Affiché" });
    let releaseLeft = () => {};
    const leftHeld = new Promise<void>((release) => (releaseLeft = release));
    const read = lotsRepository.findByProjectId.bind(lotsRepository);
    const spy = vi.spyOn(lotsRepository, "findByProjectId").mockImplementation(async (projectId) => {
      if (projectId === left.id) await leftHeld;
      return read(projectId);
    });
    try {
      render(
        <MemoryRouter initialEntries={[`/projects/${left.id}/lots`]}>
          <Link to={`/projects/${shown.id}/lots`}>Autre chantier</Link>
          <Routes>
            <Route path="/projects/:projectId/lots" element={<ProjectLotsPage />} />
          </Routes>
        </MemoryRouter>,
      );
      await user.click(screen.getByRole("link", { name: "Autre chantier" }));
      await screen.findByRole("heading", { level: 1, name: "Lots — Affiché" });
      releaseLeft();
      await new Promise((settle) => setTimeout(settle, 200));
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Lots — Affiché");
    } finally {
      releaseLeft();
      spy.mockRestore();
    }
  });
});
