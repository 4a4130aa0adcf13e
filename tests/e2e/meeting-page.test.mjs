// The meeting page in Chromium on the harness with its real services: a new
// user opens meeting 2 of a project with three companies, validates the
// attendance, records presences and convocations, edits the header and
// deletes the meeting. Screenshots go to test-results/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { openFixtureMeeting } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

describe("meeting page", () => {
  let program;
  let page;
  before(async () => {
    // A fresh account database, then the seeding, all through the harness: allow a minute.
    program = await openFixtureMeeting();
    page = program.page;
  });
  after(() => program?.close());

  const card = (name) => page.getByRole("article", { name });
  const chip = (company, name) => card(company).getByRole("button", { name, exact: true });
  const pressed = async (company, name) => (await chip(company, name).getAttribute("aria-pressed")) === "true";
  const summary = () => page.getByRole("group", { name: "Synthèse des présences" }).locator("span").allTextContents();
  /** Waits until no company is being saved. */
  const settled = () => page.waitForFunction(() => !document.querySelector('article[aria-busy="true"]'));

  test("opens with its header, counters and folded sections", async () => {
    assert.equal(await page.getByText("Chantier : Groupe scolaire Jean Moulin").isVisible(), true);
    const counter = (label) => page.getByText(label, { exact: true }).first().locator("..");
    assert.deepEqual(
      await Promise.all(["Présences", "Observations", "Urgences / bloquants"].map((label) => counter(label).textContent())),
      ["3Présences", "2Observations", "1Urgences / bloquants"],
    );
    const colour = (label) => counter(label).getByText(/^\d+$/).evaluate((value) => getComputedStyle(value).color);
    assert.equal(await colour("Urgences / bloquants"), "rgb(180, 35, 24)", "the danger style");
    assert.equal(await colour("Observations"), "rgb(11, 52, 86)");
    assert.equal(await page.getByRole("button", { name: /^Présences et convocations/ }).getAttribute("aria-expanded"), "false");
    assert.equal(await page.getByText("CR n°2").isVisible(), true);
    assert.equal(await page.getByText("Prochaine réunion : 2026-03-17 à 09:00").isVisible(), true);
    await page.screenshot({ path: "test-results/meeting-page.png" });
  });

  test("the attendance lists the companies summoned to this meeting first, and validates once", async () => {
    await page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /Présences/ }).click();
    assert.deepEqual(await page.getByRole("article").evaluateAll((cards) => cards.map((c) => c.getAttribute("aria-label"))), [
      "Ville de Lyon",
      "Maçonnerie Dupont",
      "Atelier Archipel",
    ]);
    assert.equal(await pressed("Atelier Archipel", "Non renseigné"), true);
    assert.deepEqual(await summary(), ["2 présents", "0 absents", "0 excusés", "1 non convoqués", "2 convoqués"]);
    await page.screenshot({ path: "test-results/meeting-attendance.png" });

    await page.getByRole("button", { name: "Valider les présences" }).click();
    const validated = page.getByRole("button", { name: "Présences validées" });
    await validated.waitFor();
    assert.equal(await validated.isDisabled(), true);
  });

  test("records presences and convocations with the chips and the detail dialog", async () => {
    await chip("Maçonnerie Dupont", "Absent").click();
    await settled();
    await chip("Ville de Lyon", "Convoqué prochaine").click();
    await settled();
    await chip("Atelier Archipel", "Convoqué").click();
    await settled();
    assert.equal(await pressed("Maçonnerie Dupont", "Absent"), true);
    assert.equal(await pressed("Ville de Lyon", "Convoqué prochaine"), true);
    assert.equal(await pressed("Atelier Archipel", "Présent"), true, "summoning a company gives it « Présent »");

    await card("Atelier Archipel").getByRole("button", { name: "Détail" }).click();
    const dialog = page.getByRole("dialog", { name: "Atelier Archipel" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Excusé" }).click();
    await dialog.getByRole("button", { name: "Non convoqué" }).click();
    assert.equal(await dialog.getByText("contact@archipel.fr").isVisible(), true);
    await page.screenshot({ path: "test-results/meeting-attendance-dialog.png" });
    await dialog.getByRole("button", { name: "Enregistrer" }).click();
    await dialog.waitFor({ state: "detached" });
    await settled();
    assert.equal(await pressed("Atelier Archipel", "Excusé"), true);
    assert.equal(await pressed("Atelier Archipel", "Non convoqué"), true);
    assert.deepEqual(await summary(), ["1 présents", "1 absents", "1 excusés", "0 non convoqués", "3 convoqués"]);
    const selected = await chip("Maçonnerie Dupont", "Absent").evaluate((button) => getComputedStyle(button).backgroundColor);
    assert.equal(selected, "rgb(138, 101, 104)");
    await card("Maçonnerie Dupont").scrollIntoViewIfNeeded();
    await page.screenshot({ path: "test-results/meeting-attendance-recorded.png" });
  });

  test("edits the header and shows the saved title in the page header", async () => {
    const form = page.getByRole("region", { name: "Informations du compte rendu" });
    await form.getByRole("button", { name: "Modifier" }).click();
    await page.getByLabel("Numéro").fill("3");
    await page.getByLabel("Titre").fill("Réunion de chantier — clos couvert");
    await page.getByLabel("Prochaine réunion (heure)").fill("14:30");
    await form.getByLabel("Statut").selectOption({ label: "Validé" });
    await page.screenshot({ path: "test-results/meeting-header-form.png" });
    await page.getByRole("button", { name: "Enregistrer le CR" }).click();
    await page.getByRole("heading", { level: 1, name: "Réunion de chantier — clos couvert" }).waitFor();
    assert.equal(await form.getByText("CR n°3").isVisible(), true);
    assert.equal(await form.getByText("Prochaine réunion : 2026-03-17 à 14:30").isVisible(), true);
  });

  test("has no horizontal overflow and no unstyled button", async () => {
    const overflow = await page.getByRole("main").evaluate((content) => content.scrollWidth - content.clientWidth);
    assert.equal(overflow, 0);
    const bare = await page.locator("button").evaluateAll((buttons) => buttons.filter((b) => !b.className).map((b) => b.textContent));
    assert.deepEqual(bare, []);
  });

  test("deletes the meeting after the question and goes to the meeting list", async () => {
    await page.getByRole("button", { name: "Supprimer la réunion" }).click();
    const dialog = page.getByRole("dialog", { name: "Supprimer cette réunion ?" });
    await dialog.waitFor();
    await page.screenshot({ path: "test-results/meeting-delete.png" });
    await dialog.getByRole("button", { name: "Supprimer" }).click();
    await page.getByRole("heading", { name: "Liste des réunions (galerie)" }).waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);
  });
});
