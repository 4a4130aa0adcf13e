// The observations road in Chromium on the harness with its real services, as
// a new user walks it: meeting 1 created from the empty meeting list,
// observations written in two lots and subcategories, reordered, given new
// statuses, duplicated into another lot and one deleted; meeting 2 created
// with the open ones carried over (and the one done at meeting 1, struck
// through); an unsaved text left in the editor found again on return.
// Screenshots go to test-results/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { openGallery } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

describe("observations road", () => {
  let program;
  let page;
  before(async () => {
    program = await openGallery("view=observations");
    page = program.page;
    await page.getByRole("heading", { level: 1, name: "Réunions" }).waitFor({ timeout: 60_000 });
  });
  after(() => program?.close());

  const editorToggle = () => page.getByRole("button", { name: /^(Nouvelle observation|Modifier l'observation)/ });
  const rawText = () => page.getByLabel("Texte brut *");
  const lotOption = (name) => page.getByRole("group", { name: "Lots du chantier" }).getByRole("button", { name: new RegExp(`^${name}`) });
  const group = (title) => page.getByRole("article", { name: title });
  const row = (text) => page.getByRole("listitem", { name: text, exact: true });
  const rowsOf = (title) => group(title).getByRole("listitem").evaluateAll((items) => items.map((item) => item.getAttribute("aria-label")));
  const counter = (label) => page.getByText(label, { exact: true }).first().locator("..").textContent();

  /** Waits until the group lists these observations, in this order. */
  async function waitForRows(title, expected) {
    for (let i = 0; i < 100; i++) {
      if (JSON.stringify(await rowsOf(title)) === JSON.stringify(expected)) return;
      await page.waitForTimeout(100);
    }
    assert.deepEqual(await rowsOf(title), expected);
  }

  /** Writes one observation through the editor and saves it with Ctrl+S; the meeting then has `count`. */
  async function write(count, lot, text, { subcategory, newSubcategory } = {}) {
    await page.getByRole("button", { name: "+ Nouvelle observation" }).click();
    await lotOption(lot).click();
    if (newSubcategory) {
      await page.getByLabel("Nouvelle sous-catégorie").fill(newSubcategory);
      await page.getByRole("button", { name: "Ajouter", exact: true }).click();
      await page.getByLabel(/^Sous-catégorie/).locator("option:checked", { hasText: newSubcategory }).waitFor({ state: "attached" });
    }
    if (subcategory) await page.getByLabel(/^Sous-catégorie/).selectOption({ label: subcategory });
    await rawText().fill(text);
    await page.keyboard.press("Control+s");
    await page.getByRole("button", { name: `Observations ${count} élément(s)` }).waitFor();
  }

  async function setStatus(text, status) {
    await row(text).getByRole("button", { name: /^Modifier le statut/ }).click();
    await page.getByRole("dialog", { name: "Statut de l'observation" }).getByRole("button", { name: status, exact: true }).click();
    await row(text).getByRole("button", { name: `Modifier le statut : ${status}` }).waitFor();
  }

  test("creates meeting 1 from the empty list", async () => {
    assert.equal(await page.getByText("Aucune réunion").isVisible(), true);
    await page.getByRole("link", { name: "Nouvelle réunion" }).first().click();
    await page.getByRole("heading", { level: 1, name: "Nouvelle réunion" }).waitFor();
    assert.equal(await page.getByLabel("Numéro").inputValue(), "1");
    assert.equal(await page.getByLabel("Prochaine réunion (heure)").inputValue(), "09:00");
    assert.equal(await page.getByRole("region", { name: "Report depuis le CR précédent" }).count(), 0);
    await page.getByLabel("Date de réunion *").fill("2026-03-03");
    assert.equal(await page.getByLabel("Prochaine réunion (date)").inputValue(), "2026-03-10");
    await page.screenshot({ path: "test-results/observations-new-meeting-1.png" });
    await page.getByRole("button", { name: "Créer la réunion" }).click();
    await page.getByRole("heading", { level: 1, name: "Réunion n°1" }).waitFor();
  });

  test("writes observations in two lots and subcategories", async () => {
    await write(1, "02 - Gros œuvre", "Fissure sur le voile nord", { newSubcategory: "Façade" });
    await write(2, "02 - Gros œuvre", "Reprendre le joint de dilatation");
    await write(3, "02 - Gros œuvre", "Protéger les réservations");
    await write(4, "05 - Couverture", "Remplacer les tuiles cassées", { newSubcategory: "Toiture" });
    await write(5, "Généralités", "Nettoyer la zone de stockage");
    assert.equal(await counter("Observations"), "5Observations");
    assert.deepEqual(await page.getByRole("article").evaluateAll((groups) => groups.map((g) => g.getAttribute("aria-label"))), [
      "Généralités",
      "02 - Gros œuvre",
      "05 - Couverture",
    ]);
    // Each group keeps the folding it got when it first appeared: lot 02 was first, lot 05 was not.
    assert.equal(await group("02 - Gros œuvre").getByRole("button", { name: /^Façade/ }).getAttribute("aria-expanded"), "true");
    assert.deepEqual(await rowsOf("02 - Gros œuvre"), ["Reprendre le joint de dilatation", "Protéger les réservations", "Fissure sur le voile nord"]);
    assert.equal(await group("02 - Gros œuvre").getByText("3 observation(s) · Maçonnerie Dupont · 3 observation(s)").isVisible(), true);
    assert.match(await group("02 - Gros œuvre").getByRole("button", { name: /^Façade/ }).textContent(), /\d+ élément\(s\)/);
    assert.deepEqual(await rowsOf("05 - Couverture"), []);
    await group("05 - Couverture").getByRole("button", { name: /^05 - Couverture/ }).click();
    await group("05 - Couverture").getByRole("button", { name: /^Toiture/ }).click();
    assert.deepEqual(await rowsOf("05 - Couverture"), ["Remplacer les tuiles cassées"]);
    await page.screenshot({ path: "test-results/observations-written.png", fullPage: true });
  });

  test("reorders within the lot, by the arrow and by Alt+↑ in the editor", async () => {
    await row("Protéger les réservations").getByRole("button", { name: "Monter (Alt+↑ si en édition)" }).click();
    await waitForRows("02 - Gros œuvre", ["Protéger les réservations", "Reprendre le joint de dilatation", "Fissure sur le voile nord"]);
    assert.equal(await row("Protéger les réservations").getByRole("button", { name: "Monter (Alt+↑ si en édition)" }).isDisabled(), true);

    await row("Reprendre le joint de dilatation").getByRole("button", { name: "Éditer" }).click();
    await rawText().click();
    await page.keyboard.press("Alt+ArrowUp");
    await waitForRows("02 - Gros œuvre", ["Reprendre le joint de dilatation", "Protéger les réservations", "Fissure sur le voile nord"]);
    await page.keyboard.press("Escape");
    assert.equal(await editorToggle().getAttribute("aria-expanded"), "false");
  });

  test("changes statuses, duplicates into another lot and deletes one", async () => {
    await setStatus("Reprendre le joint de dilatation", "Réalisé");
    await setStatus("Remplacer les tuiles cassées", "En cours");
    await setStatus("Protéger les réservations", "Annulé");

    await row("Fissure sur le voile nord").getByRole("button", { name: "Dupliquer" }).click();
    const duplicate = page.getByRole("dialog", { name: "Dupliquer vers quels lots ?" });
    await duplicate.getByLabel("05 - Couverture").check();
    await page.screenshot({ path: "test-results/observations-duplicate.png" });
    await duplicate.getByRole("button", { name: "Dupliquer (1)" }).click();
    await duplicate.waitFor({ state: "detached" });
    assert.equal(await counter("Observations"), "6Observations");
    assert.equal(await group("05 - Couverture").getByText("Fissure sur le voile nord").isVisible(), true);
    assert.equal(await group("05 - Couverture").getByText("05 - Couverture · Couverture Leroy").count(), 2);

    await row("Nettoyer la zone de stockage").getByRole("button", { name: "Supprimer" }).click();
    const question = page.getByRole("dialog", { name: "Supprimer l'observation" });
    await page.screenshot({ path: "test-results/observations-delete.png" });
    await question.getByRole("button", { name: "Supprimer" }).click();
    await question.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Observations 5 élément(s)" }).waitFor();
    assert.equal(await page.getByRole("article", { name: "Généralités" }).count(), 0);

    await page.getByLabel("Filtrer par statut").selectOption({ label: "Réalisé" });
    assert.deepEqual(await page.getByRole("listitem").evaluateAll((items) => items.map((item) => item.getAttribute("aria-label"))), ["Reprendre le joint de dilatation"]);
    await page.getByLabel("Filtrer par statut").selectOption({ label: "Tous statuts" });
    await page.screenshot({ path: "test-results/observations-meeting-1.png", fullPage: true });
  });

  test("creates meeting 2 carrying over the open ones and the one done at meeting 1, struck through", async () => {
    await page.getByRole("link", { name: "← Réunions" }).click();
    await page.getByRole("link", { name: "Nouvelle réunion" }).first().click();
    const card = page.getByRole("region", { name: "Report depuis le CR précédent" });
    await card.waitFor();
    assert.equal(await page.getByLabel("Numéro").inputValue(), "2");
    assert.equal(
      await card.locator("p").first().textContent(),
      "Réunion précédente : CR n°1 — 4 observations seront recopiées, avec leurs photos jointes.",
    );
    await card.getByRole("button", { name: "Personnaliser la sélection" }).click();
    const offered = await card.getByRole("group", { name: "Observations à reporter" }).getByRole("button").evaluateAll((items) => items.map((item) => item.textContent));
    assert.deepEqual(offered, [
      "✓Fissure sur le voile nordMaçonnerie Dupont",
      "✓Reprendre le joint de dilatationMaçonnerie Dupont",
      "✓Fissure sur le voile nordCouverture Leroy",
      "✓Remplacer les tuiles casséesCouverture Leroy",
    ]);
    await page.screenshot({ path: "test-results/observations-new-meeting-2.png", fullPage: true });
    await card.getByRole("button", { name: "Reporter toutes les observations" }).click();
    await page.getByLabel("Date de réunion *").fill("2026-03-10");
    await page.getByRole("button", { name: "Créer la réunion" }).click();
    await page.getByRole("heading", { level: 1, name: "Réunion n°2" }).waitFor();
    assert.equal(await counter("Observations"), "4Observations");
    await page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /Observations/ }).click();
    const done = row("Reprendre le joint de dilatation");
    await done.waitFor();
    assert.equal(await done.getByRole("button", { name: "Modifier le statut : Réalisé" }).isVisible(), true);
    const decoration = await done.locator("strong").evaluate((text) => getComputedStyle(text).textDecorationLine);
    assert.equal(decoration, "line-through");
    await page.screenshot({ path: "test-results/observations-meeting-2.png", fullPage: true });
  });

  test("finds an unsaved text again after leaving the meeting", async () => {
    await page.getByRole("button", { name: "+ Nouvelle observation" }).click();
    await rawText().fill("Vérifier les garde-corps du 2e étage");
    await page.getByText("Brouillon enregistré localement").waitFor();
    await page.getByRole("link", { name: "← Réunions" }).click();
    await page.getByRole("link", { name: /^#2/ }).click();
    await page.getByRole("heading", { level: 1, name: "Réunion n°2" }).waitFor();
    assert.equal(await page.getByText("Brouillon local restauré").isVisible(), false, "the restored editor stays folded in its folded section");
    await page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /Observations/ }).click();
    assert.equal(await editorToggle().textContent(), "Nouvelle observationBrouillon local restauré▸");
    assert.equal(await rawText().isVisible(), false, "the folded editor hides its form");
    await editorToggle().click();
    assert.equal(await rawText().inputValue(), "Vérifier les garde-corps du 2e étage");
    await rawText().scrollIntoViewIfNeeded();
    await page.screenshot({ path: "test-results/observations-draft-restored.png" });
  });

  test("has no horizontal overflow and no unstyled button", async () => {
    const overflow = await page.getByRole("main").evaluate((content) => content.scrollWidth - content.clientWidth);
    assert.equal(overflow, 0);
    const bare = await page.locator("button").evaluateAll((buttons) => buttons.filter((b) => !b.className).map((b) => b.textContent));
    assert.deepEqual(bare, []);
  });
});
