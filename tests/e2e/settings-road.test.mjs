// The settings pages as a new user walks them, in Chromium on the harness and
// the fake cloud: the settings page with its cards, the e-mail defaults saved
// and read back, a report switch and the header logo, the cache cleanup, the
// diagnostic copied to the clipboard, the diagnostic page, and the account
// deletion asked for and withdrawn. Screenshots go to test-results/.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { harnessControl } from "../harness/harness.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";

mkdirSync("test-results", { recursive: true });

let program;
let page;
before(async () => {
  program = await openProgramOnDemoCloud("/");
  page = program.page;
  await program.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: program.harness.url });
});
after(() => program?.close());

const button = (name) => page.getByRole("button", { name, exact: true });
const card = (title) => page.locator("section.cv-card").filter({ has: page.getByRole("heading", { level: 2, name: title, exact: true }) });
const value = (scope, term) => scope.locator("dt", { hasText: new RegExp(`^${term}$`) }).locator("xpath=following-sibling::dd[1]").innerText();
const screenshot = (name) => page.screenshot({ path: `test-results/${name}.png` });

/** The whole settings column at once: the content area scrolls inside the frame, so the window is made tall for the shot. */
async function tallScreenshot(name) {
  const size = page.viewportSize();
  await page.setViewportSize({ width: size.width, height: 5200 });
  await page.screenshot({ path: `test-results/${name}.png` });
  await page.setViewportSize(size);
}

test("a new user signs in and opens the settings from the sidebar", async () => {
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await button("Se connecter").click();
  await page.getByRole("navigation", { name: "Navigation principale" }).getByRole("link", { name: "Paramètres" }).click();
  await card("Compte").waitFor();
  await card("Équipe").getByRole("table").waitFor();
  assert.equal(await value(card("Compte"), "Nom"), "Camille Demo");
  assert.equal(await value(card("Quota IA (mois en cours)"), "Utilisé"), "0 / 50");
  await card("Email").getByLabel("Destinataires par défaut (À)").waitFor();
  await screenshot("settings-page");
  await tallScreenshot("settings-page-full");
});

test("the e-mail defaults are saved and read back joined; a report switch is stored at once", async () => {
  const mail = card("Email");
  await mail.getByLabel("Destinataires par défaut (À)").fill("conduite@x.fr, moe@x.fr;;moa@x.fr");
  await mail.getByLabel("Signature", { exact: true }).fill("Camille Demo — Conduite de travaux");
  await button("Enregistrer les paramètres email").click();
  await mail.getByText("Paramètres email enregistrés (synchronisés avec le compte).").waitFor();
  const report = card("Rapport PDF / Word");
  // The box follows the stored row: it turns on once the save has answered.
  await report.getByRole("checkbox", { name: "Inclure les observations terminées" }).click();
  await report.getByText("Paramètres rapport enregistrés.").waitFor();
  assert.equal(await report.getByRole("checkbox", { name: "Inclure les observations terminées" }).isChecked(), true);

  await page.reload();
  const again = card("Email").getByLabel("Destinataires par défaut (À)");
  await again.waitFor();
  assert.equal(await again.inputValue(), "conduite@x.fr; moe@x.fr; moa@x.fr");
  assert.equal(await card("Rapport PDF / Word").getByRole("checkbox", { name: "Inclure les observations terminées" }).isChecked(), true);
});

test("a header logo is picked, shown, and removed", async () => {
  const picture = join(program.harness.home, "logo.png");
  // A 2 x 1 red PNG.
  writeFileSync(picture, Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDAAAAHAAH/dT2PhwAAAABJRU5ErkJggg==", "base64"));
  await harnessControl(program.harness, "dialog.script", { operation: "open", answer: picture });
  const report = card("Rapport PDF / Word");
  await report.getByRole("button", { name: "Choisir un logo" }).click();
  await report.getByRole("img", { name: "Logo en-tête PDF" }).waitFor();
  await report.screenshot({ path: "test-results/settings-report-logo.png" });
  await report.getByRole("button", { name: "Retirer le logo" }).click();
  await report.getByText("Aucun logo configuré.").waitFor();
});

test("maintenance: the cache is cleaned and the diagnostic lands on the clipboard", async () => {
  const maintenance = card("Maintenance et diagnostic");
  await maintenance.getByRole("button", { name: "Nettoyer le cache local" }).click();
  await maintenance.getByText(/^Cache nettoyé : \d+ entrée\(s\) cache, 0 brouillon\(s\) local\(aux\)\.$/).waitFor();
  await maintenance.getByRole("button", { name: "Copier le diagnostic" }).click();
  await maintenance.getByText("Rapport de diagnostic copié dans le presse-papiers.").waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /^=== Corvalinde Desktop — diagnostic ===\n/);
  assert.match(copied, /\nHealth: ok\n/);
  assert.ok(!copied.includes(DEMO_ACCOUNT.email), "the report holds no e-mail address");
  await maintenance.screenshot({ path: "test-results/settings-maintenance.png" });
});

test("the diagnostic page shows its checks", async () => {
  await card("Maintenance et diagnostic").getByRole("link", { name: "Diagnostic" }).click();
  const diagnostic = card("Diagnostic de configuration");
  await diagnostic.waitFor();
  await diagnostic.getByText("OK ok").or(diagnostic.locator("dd", { hasText: /^OK ok$/ })).first().waitFor();
  // The version answers after the health.
  await diagnostic.locator("dt", { hasText: /^GET \/api\/version$/ }).locator("xpath=following-sibling::dd[1]", { hasText: /^1\.0\.12$/ }).waitFor();
  assert.equal(await value(diagnostic, "Compte API \\(email\\)"), DEMO_ACCOUNT.email);
  await page.waitForFunction(() => [...document.querySelectorAll("dd")].some((dd) => dd.textContent?.startsWith("OK accounts/")));
  await screenshot("diagnostic-page");
});

test("the account deletion is asked for, shows its date, and is withdrawn", async () => {
  await page.goBack();
  await card("Compte").getByRole("link", { name: "Supprimer mon compte" }).click();
  await page.getByRole("heading", { level: 1, name: "Supprimer mon compte" }).waitFor();
  await button("Demander la suppression").click();
  const dialog = page.getByRole("dialog", { name: "Supprimer mon compte" });
  await dialog.waitFor();
  await screenshot("account-deletion-confirm");
  await dialog.getByRole("button", { name: "Confirmer la demande" }).click();
  await page.getByText(/^Purge planifiée après le \d\d\/\d\d\/\d{4}\.$/).waitFor();
  await page.getByText(/^Suppression planifiée après le \d{1,2} [a-zéû]+ \d{4}\.$/).waitFor();
  await screenshot("account-deletion-pending");
  await button("Annuler la suppression").click();
  await page.getByText("La demande de suppression a été annulée.").waitFor();
  await button("Demander la suppression").waitFor();
});

test("a planned date from the cloud that is not a date shows as no date, and the page stays usable", async () => {
  const control = fakeCloudControl(program.cloud.url);
  await control.addFault({ kind: "status", path: "/api/me/deletion", status: 200, body: { deletion: { status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: "bientôt" } } });
  await page.goBack();
  await card("Compte").getByRole("link", { name: "Supprimer mon compte" }).click();
  await page.getByRole("heading", { level: 1, name: "Supprimer mon compte" }).waitFor();
  await button("Annuler la suppression").waitFor();
  assert.equal(await page.locator(".cv-card--warn").count(), 0);
  await screenshot("account-deletion-undated");
});
