import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { makeCompany, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { refuseWrites, renderAtRoute } from "../projects/projectPagesTestKit";
import { CompanyDetailPage } from "./CompanyDetailPage";
import { CompanyNewPage } from "./CompanyNewPage";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

type User = ReturnType<typeof userEvent.setup>;

async function showNew() {
  renderAtRoute(<CompanyNewPage />, "/companies/new");
  await screen.findByRole("checkbox", { name: "01 - VRD" });
}

async function showDetail(companyId: string) {
  renderAtRoute(<CompanyDetailPage />, "/companies/:companyId", `/companies/${companyId}`);
  expect(screen.getByRole("status").textContent).toBe("Chargement de l'entreprise…");
  await screen.findByRole("heading", { level: 1 });
}

const categoryTab = (name: RegExp) => within(screen.getByRole("tablist", { name: "Catégorie de lots" })).getByRole("tab", { name });
const tickedLabels = () => screen.getAllByRole("checkbox").filter((box) => (box as HTMLInputElement).checked).map((box) => (box as HTMLInputElement).labels![0].textContent);
const summary = () => screen.getByText(/lots? sélectionnés?$/).textContent;

async function addCustomLot(user: User, name: string, code = "") {
  await user.click(screen.getByRole("button", { name: "Créer un lot supplémentaire" }));
  await user.type(screen.getByLabelText("Nom du lot"), name);
  if (code) await user.type(screen.getByLabelText("Code (optionnel)"), code);
  await user.click(screen.getByRole("button", { name: "Ajouter ce lot" }));
  await waitFor(() => expect(screen.queryByLabelText("Nom du lot")).toBeNull());
}

describe("CompanyNewPage and LotsPicker", () => {
  it("creates a directory company with ticked lots and custom catalogue entries, then opens its page", async () => {
    const user = userEvent.setup();
    await showNew();
    expect(screen.getByRole("heading", { level: 1, name: "Nouvelle entreprise" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Annuaire" }).getAttribute("href")).toBe("/companies");
    expect(screen.getByRole("link", { name: "Annuler" }).getAttribute("href")).toBe("/companies");
    expect(screen.getByLabelText("Notes").getAttribute("rows")).toBe("3");
    expect(summary()).toBe("0 lot sélectionné");
    expect(screen.getByText("Aucun lot sélectionné pour le moment.")).toBeTruthy();
    expect(categoryTab(/^Lots chantier/).textContent).toBe("Lots chantier (20)");
    expect(categoryTab(/^MOE/).textContent).toBe("MOE (10)");
    expect(screen.getByText("Corps d'état et lots de chantier")).toBeTruthy();

    // Searching looks at code, name and label of the shown category only.
    await user.type(screen.getByRole("searchbox", { name: "Rechercher un lot" }), "cvc");
    expect(screen.getAllByRole("checkbox").map((box) => (box as HTMLInputElement).labels![0].textContent)).toEqual(["19 - CVC / PLB"]);
    await user.click(screen.getByRole("checkbox", { name: "19 - CVC / PLB" }));
    expect(summary()).toBe("1 lot sélectionné");
    await user.click(categoryTab(/^MOE/));
    expect(screen.getByText("Maîtrise d'œuvre et intervenants MOE")).toBeTruthy();
    expect(screen.getByText("Aucun lot ne correspond à la recherche.")).toBeTruthy();
    await user.clear(screen.getByRole("searchbox", { name: "Rechercher un lot" }));

    // A custom moe entry lands at the end of its category and is not ticked.
    await user.click(screen.getByRole("button", { name: "Créer un lot supplémentaire" }));
    expect(screen.getByText("Le lot sera ajouté dans la catégorie MOE.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Ajouter ce lot" }).hasAttribute("disabled")).toBe(true);
    await user.click(screen.getByRole("button", { name: "Créer un lot supplémentaire" }));
    await addCustomLot(user, " Économiste ");
    expect(categoryTab(/^MOE/).textContent).toBe("MOE (11)");
    expect((screen.getByRole("checkbox", { name: "Économiste" }) as HTMLInputElement).checked).toBe(false);
    await user.click(screen.getByRole("checkbox", { name: "Maître d'ouvrage" }));
    await user.click(categoryTab(/^Lots chantier/));
    await addCustomLot(user, "Nettoyage", "21");
    await user.click(screen.getByRole("checkbox", { name: "21 - Nettoyage" }));
    expect(summary()).toBe("3 lots sélectionnés");
    expect(within(screen.getByRole("list", { name: "Lots sélectionnés" })).getAllByRole("listitem").map((chip) => chip.textContent)).toEqual(["19 - CVC / PLB", "Maître d'ouvrage", "21 - Nettoyage"]);

    const catalog = await lotsRepository.findAllCatalogLots();
    expect(catalog.filter((entry) => !entry.id.startsWith("lot_") && !entry.id.startsWith("moe_")).map((entry) => [entry.code.replace(/[0-9]{10,}$/, "…"), entry.name, entry.category, entry.displayOrder])).toEqual([
      ["21", "Nettoyage", "chantier", 21],
      ["PERSO_…", "Économiste", "moe", 111],
    ]);

    await user.click(screen.getByRole("button", { name: "Créer" }));
    expect(screen.getByRole("alert").textContent).toBe("Le nom de l'entreprise est obligatoire");
    await user.type(screen.getByLabelText("Nom *"), "  Thermique Rhône ");
    await user.type(screen.getByLabelText("Email"), " contact@thermique.fr ");
    await user.type(screen.getByLabelText("Ville"), "  ");
    await user.click(screen.getByRole("button", { name: "Créer" }));
    await screen.findByText(/^Page \/companies\//);
    const [company] = await companiesRepository.findAll();
    expect(screen.getByText(`Page /companies/${company.id}`)).toBeTruthy();
    expect(company).toMatchObject({ name: "Thermique Rhône", email: "contact@thermique.fr", city: null, projectId: null, trade: null, isActive: true });
    const nettoyage = catalog.find((entry) => entry.code === "21")!;
    expect((await companiesRepository.findLotIds(company.id)).sort()).toEqual([nettoyage.id, "lot_18_cvc_plb", "moe_maitre_ouvrage"].sort());
  });

  it("keeps the form as typed and shows the failure when the company cannot be written", async () => {
    const user = userEvent.setup();
    await refuseWrites(env.db, "INSERT ON companies", "disque plein");
    await showNew();
    await user.type(screen.getByLabelText("Nom *"), "Dupont");
    await user.click(screen.getByRole("button", { name: "Créer" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/disque plein/);
    expect((screen.getByLabelText("Nom *") as HTMLInputElement).value).toBe("Dupont");
    expect(screen.getByRole("button", { name: "Créer" }).hasAttribute("disabled")).toBe(false);
  });

  it("shows a refused custom entry in the picker and keeps what was typed", async () => {
    const user = userEvent.setup();
    await showNew();
    await user.click(screen.getByRole("button", { name: "Créer un lot supplémentaire" }));
    await user.type(screen.getByLabelText("Nom du lot"), "Doublon");
    await user.type(screen.getByLabelText("Code (optionnel)"), "05");
    await user.click(screen.getByRole("button", { name: "Ajouter ce lot" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/UNIQUE constraint failed: lot_catalog.code/);
    expect((screen.getByLabelText("Nom du lot") as HTMLInputElement).value).toBe("Doublon");
    expect(screen.getByRole("button", { name: "Ajouter ce lot" }).hasAttribute("disabled")).toBe(false);
  });
});

describe("CompanyDetailPage", () => {
  it("shows the not-found view for an unknown or deleted company", async () => {
    await showDetail("inconnue");
    expect(screen.getByRole("heading", { level: 1, name: "Entreprise introuvable" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Annuaire" }).getAttribute("href")).toBe("/companies");
  });

  it("edits texts and explicit links of a project company, which keeps its project", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    const company = await makeCompany("Plâtrerie Martin", project.id, { contactName: "Luc", notes: "Clés au gardien" });
    await companiesRepository.replaceLots(company.id, ["lot_09_platrerie_isolation", "lot_16_peinture_interieure"]);
    await showDetail(company.id);
    expect(screen.getByRole("heading", { level: 1, name: "Plâtrerie Martin" })).toBeTruthy();
    expect((screen.getByLabelText("Contact") as HTMLInputElement).value).toBe("Luc");
    expect((screen.getByLabelText("Adresse") as HTMLInputElement).value).toBe("");
    expect(tickedLabels()).toEqual(["10 - Plâtrerie / Isolation", "17 - Peinture intérieure"]);
    expect(summary()).toBe("2 lots sélectionnés");

    await user.clear(screen.getByLabelText("Nom *"));
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    expect(screen.getByRole("alert").textContent).toBe("Le nom est obligatoire");
    await user.type(screen.getByLabelText("Nom *"), " Martin Plâtrerie ");
    await user.clear(screen.getByLabelText("Contact"));
    await user.click(screen.getByRole("checkbox", { name: "10 - Plâtrerie / Isolation" }));
    await user.click(screen.getByRole("checkbox", { name: "17 - Peinture intérieure" }));
    expect(summary()).toBe("0 lot sélectionné");
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    await screen.findByRole("heading", { level: 1, name: "Martin Plâtrerie" });
    expect(await companiesRepository.findById(company.id)).toMatchObject({ name: "Martin Plâtrerie", contactName: null, notes: "Clés au gardien", projectId: project.id });
    expect(await companiesRepository.findLotIds(company.id)).toEqual([]);
  });

  it("deletes the company after confirmation and leaves for the directory", async () => {
    const user = userEvent.setup();
    const company = await makeCompany("Dupont", null);
    await showDetail(company.id);
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    const dialog = screen.getByRole("dialog", { name: "Supprimer l'entreprise" });
    expect(within(dialog).getByText("L'entreprise sera retirée de l'annuaire (suppression logique).")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    await screen.findByText("Page /companies");
    expect(await companiesRepository.findById(company.id)).toBeNull();
  });

  it("shows a refused deletion in the form's error line", async () => {
    const user = userEvent.setup();
    const company = await makeCompany("Dupont", null);
    await refuseWrites(env.db, "UPDATE OF deleted_at ON companies", "verrouillé");
    await showDetail(company.id);
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/verrouillé/);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { level: 1, name: "Dupont" })).toBeTruthy();
  });
});
