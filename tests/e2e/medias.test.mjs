// The media library as a new user meets it, in Chromium on the harness and the
// fake cloud: an account holding photos (present, lost), a report in PDF and
// Word, a cover and an OPR file; the table with its filters, search and
// selection, open and reveal through the opener, the orphan clean-up, and a
// local copy freed. Screenshots go to test-results/medias-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { harnessControl, waitForOpened } from "../harness/harness.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";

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
  seedAccount(account);
  await page.getByRole("navigation", { name: "Navigation principale" }).getByRole("link", { name: "Médias" }).click();
});
after(() => program?.close());

/** The folder "accounts/u<id>" that holds the signed-in account's database. */
function findAccountFolder(root) {
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (!entry.isDirectory()) continue;
      const path = join(folder, entry.name);
      if (/^u\d+$/.test(entry.name) && folder.endsWith("accounts") && readdirSync(path).some((name) => name.endsWith(".db"))) return path;
      const found = walk(path);
      if (found) return found;
    }
    return null;
  };
  const found = walk(root);
  assert.ok(found, "no account folder");
  return found;
}

const PICTURE = "ui/public/favicon.png";

/** Writes the account's files and rows, as earlier work on this computer left them. */
function seedAccount(folder) {
  const file = (relative, from = PICTURE) => {
    const path = join(folder, relative);
    mkdirSync(join(path, ".."), { recursive: true });
    if (from) copyFileSync(from, path);
    return path;
  };
  const rows = {
    facade: file("photos/facade.png"),
    roof: file("photos/toiture.png"),
    lost: join(folder, "photos/perdue.png"),
    cover: file("covers/tilleuls.png"),
    pdf: file("reports/cr-1.pdf", "tests/e2e/frame-gallery/index.html"),
    docx: file("reports/cr-1.docx", "tests/e2e/frame-gallery/index.html"),
  };
  file("opr/projects/p1/sessions/s1/photos/opr.png");
  const db = readdirSync(folder).find((name) => name.endsWith(".db"));
  const script = `
import json, sqlite3, sys
paths = json.loads(sys.argv[2])
db = sqlite3.connect(sys.argv[1], timeout=10)
at = "2026-03-03T09:00:00.000Z"
db.execute("INSERT INTO projects (id, name, status, cover_photo_uri, created_at, updated_at) VALUES ('p1', 'Résidence Les Tilleuls', 'active', ?, ?, ?)", (paths["cover"], at, "2026-03-03T08:00:00.000Z"))
db.execute("INSERT INTO meetings (id, project_id, number, title, meeting_date, created_at, updated_at) VALUES ('m1', 'p1', 1, 'Gros œuvre', '2026-03-03', ?, ?)", (at, at))
for id, key, caption, minute in (("ph1", "facade", "Façade nord", "10"), ("ph2", "roof", "Toiture", "11"), ("ph3", "lost", "Photo perdue", "12")):
    db.execute("INSERT INTO photos (id, project_id, meeting_id, local_uri, file_name, caption, created_at, updated_at) VALUES (?, 'p1', 'm1', ?, ?, ?, ?, ?)", (id, paths[key], key + ".png", caption, at, "2026-03-03T09:%s:00.000Z" % minute))
db.execute("INSERT INTO reports (id, project_id, meeting_id, number, title, local_pdf_uri, local_docx_uri, file_name, docx_file_name, generated_at, created_at, updated_at) VALUES ('r1', 'p1', 'm1', 1, 'CR', ?, ?, 'CR-01.pdf', 'CR-01.docx', ?, ?, ?)", (paths["pdf"], paths["docx"], at, at, "2026-03-03T09:05:00.000Z"))
db.execute("INSERT INTO media_sync_state (media_key, kind, local_id, status, updated_at) VALUES ('photo:ph3', 'photo', 'ph3', 'blocked', ?)", (at,))
db.execute("INSERT INTO media_sync_state (media_key, kind, local_id, status, binary_state, remote_revision, updated_at) VALUES ('photo:ph2', 'photo', 'ph2', 'success', 'ready', 1, ?)", (at,))
db.execute("INSERT INTO media_sync_state (media_key, kind, local_id, status, binary_state, updated_at) VALUES ('opr-photo:o1', 'opr-photo', 'o1', 'success', 'ready', ?)", (at,))
db.commit()
`;
  execFileSync("python3", ["-c", script, join(folder, db), JSON.stringify(rows)]);
}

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
  assert.equal(await resultLine().innerText(), "Nettoyage : 1 référence(s) absente(s) · 1 fichier(s) orphelin(s) disque (1 photo(s), 0 rapport(s), 0 couverture(s), 0 branding).");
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
