// The companies road in Chromium against the harness, as a new user walks
// it: two companies created with lots ticked in the lot picker (one a custom
// catalogue entry made on the spot), then the lots page of a project:
// companies assigned (the trade filter of the company picker on the way), a
// project-only lot and a catalogue lot added, a lot's number changed for the
// project, a lot deleted. Screenshots of the directory, the catalogue and
// the lots page go to test-results/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, test } from "node:test";

import { openGallery } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

let program;
let page;
before(async () => {
  program = await openGallery("view=companies");
  page = program.page;
  await page.getByRole("heading", { level: 1, name: "Entreprises & lots" }).waitFor();
});
after(() => program?.close());

const button = (name) => page.getByRole("button", { name, exact: true });
const link = (name) => page.getByRole("link", { name, exact: true });
const heading = (name) => page.getByRole("heading", { level: 1, name, exact: true });
const row = (label) => page.getByRole("row").filter({ has: page.getByRole("cell", { name: label, exact: true }) });
const panel = () => page.getByRole("main").getByRole("complementary");
const cellsOf = (label) => row(label).getByRole("cell").allTextContents();

const screenshot = (name) => program.screenshot(name);

/** Waits until the lots page stands still after an action that closes the panel or a dialog and reloads. */
async function lotsShown() {
  await panel().waitFor({ state: "detached" });
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.getByRole("status").waitFor({ state: "detached" });
  await page.getByRole("table").waitFor();
}

test("two companies are created with lots ticked in the picker, one a custom catalogue entry", async () => {
  await page.getByRole("heading", { name: "Aucune entreprise" }).waitFor();
  await link("Nouvelle entreprise").first().click();
  await heading("Nouvelle entreprise").waitFor();
  await page.getByLabel("Nom *").fill("Charpentes Alpines");
  await page.getByLabel("Contact").fill("Marc Blanc");
  await page.getByLabel("Ville").fill("Annecy");
  await page.getByRole("checkbox", { name: "05 - Charpente / Couverture / Zinguerie" }).check();
  await page.getByRole("searchbox", { name: "Rechercher un lot" }).fill("étanch");
  await page.getByRole("checkbox", { name: "06 - Étanchéité" }).check();
  await page.getByRole("searchbox", { name: "Rechercher un lot" }).fill("");
  await button("Créer un lot supplémentaire").click();
  await page.getByText("Le lot sera ajouté dans la catégorie chantier.").waitFor();
  await page.getByLabel("Nom du lot").fill("Bardage bois");
  await button("Ajouter ce lot").click();
  await page.getByRole("checkbox", { name: "Bardage bois" }).check();
  await page.getByText("3 lots sélectionnés").waitFor();
  assert.equal(await page.getByRole("tab", { name: "Lots chantier (21)" }).count(), 1);
  await screenshot("companies-new");
  await button("Créer").click();
  await heading("Charpentes Alpines").waitFor();
  assert.equal(await page.getByRole("checkbox", { name: "Bardage bois" }).isChecked(), true);

  await link("← Annuaire").click();
  await link("Nouvelle entreprise").click();
  await page.getByLabel("Nom *").fill("Électricité Moreau");
  await page.getByLabel("Email").fill("contact@moreau-elec.fr");
  await page.getByRole("checkbox", { name: "18 - CFO / CFA" }).check();
  await page.getByRole("tab", { name: "MOE (10)" }).click();
  await page.getByRole("checkbox", { name: "BET Fluides" }).check();
  await button("Créer").click();
  await heading("Électricité Moreau").waitFor();

  await link("← Annuaire").click();
  await page.getByRole("tab", { name: "Entreprises (2)" }).waitFor();
  const rows = page.getByRole("main").getByRole("link", { name: /^C|^É/ });
  assert.deepEqual(await rows.allTextContents(), ["CCharpentes AlpinesMarc Blanc · Annecy0506Bardage bois", "ÉÉlectricité Moreau—18BET Fluides"]);
  await screenshot("companies-directory");
  await page.getByRole("tab", { name: "Catalogue lots (31)" }).click();
  await page.getByRole("searchbox").fill("bard");
  const [code, ...cells] = await page.getByRole("row").nth(1).getByRole("cell").allTextContents();
  assert.match(code, /^PERSO_[0-9]+$/);
  assert.deepEqual(cells, ["Bardage bois", "Chantier", "—"]);
  await page.getByRole("searchbox").fill("");
  await screenshot("companies-catalogue");
});

test("the lots of a project: companies assigned, lots added, renumbered and deleted", async () => {
  await link("Chantiers").click();
  await page.getByRole("article", { name: "Résidence Les Tilleuls" }).getByRole("link", { name: "Ouvrir" }).click();
  await heading("Résidence Les Tilleuls").waitFor();
  await page.getByRole("link", { name: /^Gestion des lots/ }).click();
  await heading("Lots — Résidence Les Tilleuls").waitFor();
  assert.equal(await page.getByRole("row").count(), 32);

  // A company of the lot's trade is offered; the other one only behind the switch.
  await row("05 - Charpente / Couverture / Zinguerie").click();
  await panel().getByRole("heading", { name: "Affectation" }).waitFor();
  assert.deepEqual(await panel().getByRole("option").allTextContents(), ["CCharpentes AlpinesMarc Blanc"]);
  await panel().getByRole("option", { name: /Charpentes Alpines/ }).click();
  await panel().getByText("Sélectionnée").waitFor();
  await panel().getByRole("button", { name: "Enregistrer" }).click();
  await lotsShown();
  assert.deepEqual(await cellsOf("05 - Charpente / Couverture / Zinguerie"), ["05 - Charpente / Couverture / Zinguerie", "Entreprise", "Charpentes Alpines", "05", "—"]);

  await row("18 - CFO / CFA").click();
  assert.deepEqual(await panel().getByRole("option").allTextContents(), ["ÉÉlectricité MoreauDirigeant non renseigné"]);
  await panel().getByRole("button", { name: "Rechercher aussi hors corps d'état" }).click();
  assert.deepEqual(await panel().getByRole("option").allTextContents(), [
    "CCharpentes AlpinesMarc Blanc • Hors corps d'état",
    "ÉÉlectricité MoreauDirigeant non renseigné",
  ]);
  await panel().getByRole("option", { name: /Électricité Moreau/ }).click();
  await screenshot("companies-lots-panel");
  await panel().getByRole("button", { name: "Enregistrer" }).click();
  await lotsShown();
  assert.equal((await cellsOf("18 - CFO / CFA"))[2], "Électricité Moreau");

  // A lot of this project only, and a new entry of the catalogue.
  await button("Nouveau lot").click();
  let dialog = page.getByRole("dialog", { name: "Nouveau lot" });
  await dialog.getByLabel("Nom").fill("Signalétique");
  await dialog.getByLabel("Code").fill("S1");
  await dialog.getByRole("button", { name: "Créer" }).click();
  await dialog.waitFor({ state: "detached" });
  await lotsShown();
  assert.deepEqual(await cellsOf("S1 - Signalétique"), ["S1 - Signalétique", "Entreprise", "—", "S1", "ÉditerSupprimer"]);

  await button("Nouveau lot").click();
  dialog = page.getByRole("dialog", { name: "Nouveau lot" });
  await dialog.getByLabel("Nom").fill("Ravalement");
  await dialog.getByLabel("Code").fill("21");
  await dialog.getByLabel("Portée").selectOption({ label: "Ajouter au catalogue global" });
  await dialog.getByRole("button", { name: "Créer" }).click();
  await dialog.waitFor({ state: "detached" });
  await lotsShown();
  assert.deepEqual(await cellsOf("21 - Ravalement"), ["21 - Ravalement", "Entreprise", "—", "21", "ÉditerSupprimer"]);

  // The number of a built-in lot changes for this project only.
  await row("06 - Étanchéité").click();
  await panel().getByRole("button", { name: "Rechercher aussi hors corps d'état" }).waitFor();
  await panel().getByLabel("Code / numéro").fill("6B");
  await panel().getByRole("option", { name: /Charpentes Alpines/ }).click();
  await panel().getByRole("button", { name: "Enregistrer" }).click();
  await lotsShown();
  assert.deepEqual(await cellsOf("6B - Étanchéité"), ["6B - Étanchéité", "Entreprise", "Charpentes Alpines", "6B", "—"]);

  // Deleting the project-only lot.
  await row("S1 - Signalétique").getByRole("button", { name: "Supprimer" }).click();
  await page.getByRole("dialog", { name: "Supprimer ce lot ?" }).getByRole("button", { name: "Supprimer" }).click();
  await lotsShown();
  assert.equal(await row("S1 - Signalétique").count(), 0);

  await page.getByRole("combobox", { name: "Filtrer les affectations" }).selectOption({ label: "Affectés" });
  assert.deepEqual(
    await page.getByRole("row").evaluateAll((rows) => rows.slice(1).map((r) => r.cells[0].textContent)),
    ["05 - Charpente / Couverture / Zinguerie", "6B - Étanchéité", "18 - CFO / CFA"],
  );
  await page.getByRole("combobox", { name: "Filtrer les affectations" }).selectOption({ label: "Tous" });
  await screenshot("companies-lots");
  assert.equal(await page.getByRole("alert").count(), 0);

  await link("← Fiche chantier").click();
  await page.getByRole("link", { name: /^Gestion des lots/ }).getByText("3 lots affectés").waitFor();
});
