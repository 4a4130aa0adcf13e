// The media library as a new user meets it, in Chromium on the harness and the
// fake cloud: an account holding photos (present, lost), a report in PDF and
// Word, a cover and an OPR file; the table with its filters, search and
// selection, open and reveal through the opener, the orphan clean-up, and a
// local copy freed. Screenshots go to test-results/medias-*.png.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { harnessControl, waitForOpened } from "../harness/harness.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";
import { findAccountFolder, seedMediaAccount } from "./mediaAccount.mjs";

mkdirSync("test-results", { recursive: true });

let program;
let page;
let harness;
let account;
before(async () => {
  program = await openProgramOnDemoCloud("/login");
  ({ page, harness } = program);
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  await page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  account = findAccountFolder(harness.home);
  seedMediaAccount(account);
  await page.getByRole("navigation", { name: "Navigation principale" }).getByRole("link", { name: "Médias" }).click();
});
after(() => program?.close());

const main = () => page.getByRole("main");
const button = (name) => main().getByRole("button", { name, exact: true });
const table = () => main().getByRole("table");
const labels = () => table().locator("tbody tr td:nth-child(4)").allInnerTexts();
const statusOf = (label) => table().locator("tbody tr", { hasText: label }).locator("td:nth-child(7)").innerText();
const resultLine = () => main().locator("p.cv-hint", { hasText: /^(Nettoyage|Rien à nettoyer)/ });

async function screenshot(name) {
  const height = await page.locator(".app-content").evaluate((content) => content.scrollHeight + 56);
  await page.setViewportSize({ width: 1280, height: Math.max(800, height) });
  await page.screenshot({ path: `test-results/medias-${name}.png` });
  await page.setViewportSize({ width: 1280, height: 800 });
}

test("lists every file of the account but the OPR ones, newest first, with sizes and states", async () => {
  await main().getByRole("heading", { level: 1, name: "Médias" }).waitFor();
  // The rows were written after the page could first read them: read them again.
  await button("Actualiser").click();
  await table().getByText("Photo perdue").waitFor();
  assert.deepEqual(await labels(), ["Photo perdue", "Toiture", "Façade nord", "CR-01.pdf (CR n°1 — Gros œuvre)", "CR-01.docx (CR n°1 — Gros œuvre)", "Couverture — Résidence Les Tilleuls"]);
  assert.match(await main().locator(".cv-page-header__meta").innerText(), /^6 élément\(s\) · \d+ Ko en local$/);
  assert.equal(await statusOf("Photo perdue"), "Absent · Bloqué");
  assert.equal(await statusOf("Toiture"), "Local · Synchronisé");
  await screenshot("list");
});

test("filters by type and presence, searches, and selects only the visible rows", async () => {
  await main().getByLabel("Type").selectOption({ label: "PDF" });
  assert.deepEqual(await labels(), ["CR-01.pdf (CR n°1 — Gros œuvre)"]);
  const all = () => table().getByRole("checkbox", { name: "Tout sélectionner" });
  await all().check();
  assert.equal(await button("Supprimer définitivement").isEnabled(), true);
  await all().uncheck();
  assert.equal(await button("Supprimer définitivement").isEnabled(), false);
  await all().check();
  await main().getByLabel("Type").selectOption({ label: "Tous les types" });
  assert.equal(await table().getByRole("checkbox", { name: "Sélectionner Toiture" }).isChecked(), false);
  assert.equal(await table().getByRole("checkbox", { name: "Sélectionner CR-01.pdf (CR n°1 — Gros œuvre)" }).isChecked(), true);
  await all().check();
  await all().uncheck();
  assert.equal(await button("Libérer la sélection (local)").isEnabled(), false);

  await main().getByLabel("Présence").selectOption({ label: "Bloqués" });
  assert.deepEqual(await labels(), ["Photo perdue"]);
  await main().getByLabel("Présence").selectOption({ label: "Tous les statuts" });
  await main().getByRole("searchbox").fill("toit");
  assert.deepEqual(await labels(), ["Toiture"]);
  await main().getByRole("searchbox").fill("");
});

test("opens a photo and shows a report file in its folder through the opener", async () => {
  await harnessControl(harness, "opener.opened");
  await table().locator("tbody tr", { hasText: "Toiture" }).getByRole("button", { name: "Ouvrir" }).click();
  await table().locator("tbody tr", { hasText: "CR-01.docx" }).getByRole("button", { name: "Dossier" }).click();
  const opened = await waitForOpened(harness, 2);
  assert.deepEqual(
    opened.map((entry) => [entry.operation, entry.target.split("/").slice(-2).join("/")]),
    [
      ["open_path", "photos/toiture.png"],
      ["reveal_item_in_dir", "reports/cr-1.docx"],
    ],
  );
  assert.equal(await table().locator("tbody tr", { hasText: "Photo perdue" }).getByRole("button", { name: "Ouvrir" }).isDisabled(), true);
});

test("cleans the orphans: the lost photo and a stray file go, every named file stays", async () => {
  writeFileSync(join(account, "photos/oubliee.png"), "stray");
  await button("Nettoyer les orphelins").click();
  await page.getByRole("dialog").getByRole("button", { name: "Nettoyer" }).click();
  // The background transfer may record a blocked file meanwhile: that state is cleaned and counted too.
  assert.match(
    await resultLine().innerText(),
    /^Nettoyage : 1 référence\(s\) absente\(s\) (· \d+ état\(s\) sync bloqué\(s\) )?· 1 fichier\(s\) orphelin\(s\) disque \(1 photo\(s\), 0 rapport\(s\), 0 couverture\(s\), 0 branding\)\.$/,
  );
  assert.equal(existsSync(join(account, "photos/oubliee.png")), false);
  assert.equal(existsSync(join(account, "photos/facade.png")), true);
  assert.equal(existsSync(join(account, "opr/projects/p1/sessions/s1/photos/opr.png")), true);
  assert.equal((await labels()).includes("Photo perdue"), false);
  await screenshot("cleaned");
});

test("frees the local copy of a file the cloud holds", async () => {
  await table().getByRole("checkbox", { name: "Sélectionner Toiture" }).check();
  await button("Libérer la sélection (local)").click();
  const dialog = page.getByRole("dialog");
  assert.equal(
    await dialog.locator("p").first().innerText(),
    "Supprimer 1 fichier(s) du disque local sans supprimer l'entité. Ils resteront disponibles dans le cloud et pourront être re-téléchargés.",
  );
  await screenshot("free-dialog");
  await dialog.getByRole("button", { name: "Libérer" }).click();
  await main().getByText("1 fichier(s) libéré(s) en local (conservés dans le cloud).").waitFor();
  // À télécharger, until a download the cloud refuses (it never held this file) blocks it.
  assert.match(await statusOf("Toiture"), /^Absent · (À télécharger|Bloqué)$/);
  assert.equal(existsSync(join(account, "photos/toiture.png")), false);
});
