// Writing assistance in Chromium on the harness and the fake cloud, as a new
// user meets it: a site note full of abbreviations typed in the observation
// editor, corrected (the lexicon-corrected text is what the cloud receives),
// rewritten, the proposal rejected then accepted in the review dialog; a batch
// rewrite of the meeting's observations; the AI quota line of the e-mail panel
// and the service's refusal once the month's actions are used up. Screenshots
// go to test-results/writing-assistance-*.png.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startFakeCloud } from "../fake-cloud/server.mjs";
import { openProgram } from "./chromium.mjs";
import { assignLot, createCompany, signInAsDemo } from "./programSetup.mjs";

mkdirSync("test-results", { recursive: true });

const PROJECT = "Résidence Les Tilleuls";
const COMPANY = "Ragreage Plus";
const LOT = "11 - Préparation des supports de sols";
const NOTE = "ragreage a reprendre au rdc, voir le cctp. plaque ba 13 fissuree, prevoir le doe";
const CORRECTED = "ragréage à reprendre au rdc, voir le CCTP. BA13 fissuree, prevoir le DOE";

let cloud;
let control;
let program;
let page;
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
  control = fakeCloudControl(cloud.url);
  program = await openProgram("/");
  ({ page } = program);
});
after(async () => {
  await program?.close();
  await cloud?.close();
});

const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
const heading = (name) => page.getByRole("heading", { level: 1, name, exact: true });
const sectionChip = (name) => page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: new RegExp(`^${name}`) });
const emailToggle = () => page.getByRole("button", { name: /^Envoi par email/ });
const editor = () => page.getByRole("region", { name: /^(Nouvelle observation|Modifier l'observation)$/ });
const rawText = () => page.getByLabel("Texte brut *");
const formattedText = () => page.getByLabel("Texte formaté");
const reviewDialog = (title) => page.getByRole("dialog", { name: title });
const aiBodies = async (path) => (await control.requests(path)).map((request) => request.body);

/** A screenshot of the whole window, grown to hold the scrolled content. */
async function shot(name) {
  await page.screenshot({ path: `test-results/writing-assistance-${name}.png` });
}

test("a new user signs in, sets up a company on a lot, a project and meeting 1", async () => {
  await signInAsDemo(page);
  const sidebar = page.getByRole("navigation", { name: "Navigation principale" });
  await sidebar.getByRole("link", { name: /Entreprises/ }).click();
  await createCompany(page, COMPANY, null, LOT);

  await sidebar.getByRole("link", { name: "Chantiers" }).click();
  await page.getByRole("link", { name: "Nouveau chantier" }).first().click();
  await page.getByLabel("Nom du chantier *").fill(PROJECT);
  await button("Créer le chantier").click();
  await heading(PROJECT).waitFor();
  await page.getByRole("link", { name: /^Gestion des lots/ }).click();
  await assignLot(page, LOT, COMPANY);
  await page.getByRole("link", { name: "← Fiche chantier" }).click();

  await page.getByRole("link", { name: /^Premier CR/ }).click();
  await page.getByLabel("Date de réunion *").fill("2026-03-03");
  await button("Créer la réunion").click();
  await heading("Réunion n°1").waitFor();
  await sectionChip("Observations").click();
});

test("a note full of abbreviations is corrected: the cloud receives the lexicon's spelling, the dialog shows the note as typed", async () => {
  await button("+ Nouvelle observation").click();
  await page.getByRole("group", { name: "Lots du chantier" }).getByRole("button", { name: new RegExp(`^${LOT.slice(0, 12)}`) }).click();
  await editor().getByText(/^IA : 50 action\(s\) restante\(s\) sur 50/).waitFor();
  assert.equal(await button("IA corriger").isDisabled(), true, "nothing to correct yet");
  await rawText().fill(NOTE);
  await control.clearRequests();
  await button("IA corriger").click();
  const dialog = reviewDialog("Correction IA");
  await dialog.waitFor();
  assert.deepEqual(await aiBodies("/api/ai/correct"), [{ rawText: CORRECTED }]);
  assert.equal(await dialog.getByRole("region", { name: "Avant" }).getByRole("paragraph").innerText(), NOTE);
  const proposed = await dialog.getByRole("region", { name: "Proposition" }).getByRole("paragraph").innerText();
  assert.equal(proposed, "Ragréage à reprendre au rdc, voir le CCTP. BA13 fissuree, prevoir le DOE.");
  await shot("correction");
  await button("Appliquer", dialog).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await rawText().inputValue(), proposed);
});

test("a rewrite is rejected, then accepted; an answer holding markup stays text", async () => {
  const answer = "Le ragréage du RDC est à reprendre par l'entreprise <b>Ragreage Plus</b> <img src=x onerror=\"document.title='piraté'\">.";
  await control.queueAiAnswer({ endpoint: "rewrite", formattedText: answer });
  await control.clearRequests();
  await button("IA améliorer").click();
  const dialog = reviewDialog("Amélioration IA");
  await dialog.waitFor();
  const [sent] = await aiBodies("/api/ai/rewrite");
  // The lexicon writes its terms as they are spelled, in lower case at the start of a sentence too.
  assert.deepEqual(sent, { rawText: `${CORRECTED}.`, tone: "professionnel", lotLabel: LOT, companyName: COMPANY });
  assert.equal(await dialog.getByRole("region", { name: "Proposition" }).getByRole("paragraph").innerText(), answer);
  assert.equal(await dialog.locator("b, img").count(), 0);
  await shot("rewrite-review");
  await button("Annuler", dialog).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await formattedText().inputValue(), "");

  await control.queueAiAnswer({ endpoint: "rewrite", formattedText: answer });
  await button("IA améliorer").click();
  await button("Appliquer", reviewDialog("Amélioration IA")).click();
  assert.equal(await formattedText().inputValue(), answer);
  assert.notEqual(await page.title(), "piraté");
  await page.keyboard.press("Control+s");
  await page.getByRole("button", { name: "Observations 1 élément(s)" }).waitFor();
});

test("a refused rewrite shows the service's message and leaves the text as typed", async () => {
  await button("+ Nouvelle observation").click();
  await rawText().fill("  nettoyage base vie a prevoir ");
  await control.addFault({ kind: "status", path: "/api/ai/rewrite", status: 429, body: { code: "RATE_LIMITED", message: "too many" } });
  await button("IA améliorer").click();
  const alert = editor().getByRole("alert").filter({ hasText: "Trop de requêtes IA. Réessayez dans une minute." });
  await alert.waitFor();
  assert.equal(await rawText().inputValue(), "  nettoyage base vie a prevoir ");
  assert.equal(await formattedText().inputValue(), "");
  await alert.scrollIntoViewIfNeeded();
  await shot("refused");
  await page.keyboard.press("Control+s");
  await page.getByRole("button", { name: "Observations 2 élément(s)" }).waitFor();
});

test("the batch rewrite proposes each observation; one is removed, the other applied", async () => {
  await control.clearRequests();
  await button("Améliorer les observations (IA)").click();
  const dialog = reviewDialog("Propositions IA");
  await dialog.waitFor();
  const cards = dialog.getByRole("article");
  assert.deepEqual(await cards.evaluateAll((all) => all.map((card) => card.getAttribute("aria-label"))), [
    `11 - Préparation des supports de sols · ${COMPANY}`,
    "Généralités · Entreprise non renseignée",
  ]);
  assert.equal((await aiBodies("/api/ai/rewrite")).length, 2);
  await shot("batch");
  await button("Retirer cette proposition", cards.nth(0)).click();
  await button("Appliquer 1 proposition(s)", dialog).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByText("Il est demandé à l'entreprise de traiter le point suivant : Nettoyage base vie a prevoir.").first().waitFor();
});

test("the e-mail panel shows the quota; once used up, the service's refusal leaves the body as it was", async () => {
  await emailToggle().click();
  const section = page.getByRole("region", { name: "Préparation email" });
  // Read again as the section opens: the actions used in the editor are counted.
  await section.getByText("IA : 45 action(s) restante(s) sur 50 (2026-12)").waitFor();
  const body = section.getByLabel("Corps", { exact: true });
  // The body is prepared from the meeting when the section opens.
  while ((await body.inputValue()) === "") await page.waitForTimeout(50);
  const prepared = await body.inputValue();
  await control.setAiUsage({ usedActions: 50 });
  await button("Ajouter synthèse IA", section).click();
  await section.getByText("Quota IA atteint pour ce mois. La saisie manuelle reste possible.").waitFor();
  assert.equal(await body.inputValue(), prepared);
  await shot("email-refused");

  // Read again, the quota shows as used up and the summary is no longer offered.
  await page.reload();
  await heading("Réunion n°1").waitFor();
  await emailToggle().click();
  await section.getByText("IA : 0 action(s) restante(s) sur 50 (2026-12) — quota épuisé.").waitFor();
  assert.equal(await button("Ajouter synthèse IA", section).isDisabled(), true);
  await section.scrollIntoViewIfNeeded();
  await shot("email-quota-exhausted");
});
