// The backup section in Chromium against the harness: an export shows its
// progress and names the archive (a valid ZIP on disk), then the newest
// local archive is restored after the confirmation. Screenshots go to
// test-results/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync } from "node:fs";
import { after, before, test } from "node:test";

import { openProgram } from "./chromium.mjs";
import { bundleForPage } from "./pageBundle.mjs";

mkdirSync("test-results", { recursive: true });

let program;
let root;
before(async () => {
  const bundle = await bundleForPage("tests/e2e/backupSection.entry.tsx");
  program = await openProgram();
  await program.page.addStyleTag({ path: "ui/shell/styles.css" });
  await program.page.evaluate(bundle);
  root = await program.page.evaluate(() => window.backupSection.mount("42"));
});
after(async () => {
  await program?.close();
});

test("exports with progress, then restores the newest local archive once confirmed", { timeout: 120_000 }, async () => {
  const { page } = program;
  const button = (name) => page.getByRole("button", { name, exact: true });
  await button("Créer une sauvegarde locale").click();
  const progress = page.getByRole("progressbar", { name: "Progression de l'export" });
  await progress.waitFor();
  assert.equal(await button("Export…").isDisabled(), true);
  await page.getByText(/^Étape \d+ \/ 4\d$/).waitFor();
  await page.screenshot({ path: "test-results/backup-section-progress.png" });
  const line = page.getByText(/^Sauvegarde créée : backup-corvalinde-.+\.zip \(dossier exports du compte\)\.$/);
  await line.waitFor();
  await page.screenshot({ path: "test-results/backup-section-exported.png" });
  const [archive] = readdirSync(`${root}/exports`);
  assert.match(archive, /^backup-corvalinde-\d{4}-\d\d-\d\d-\d\d-\d\d\.zip$/);
  const listing = execFileSync("unzip", ["-l", `${root}/exports/${archive}`]).toString();
  assert.match(listing, /photos\/.+\.jpg/);
  assert.match(execFileSync("unzip", ["-t", `${root}/exports/${archive}`]).toString(), /No errors detected/);

  await button("Importer la dernière sauvegarde locale").click();
  const dialog = page.getByRole("dialog", { name: "Importer la dernière sauvegarde locale" });
  await dialog.waitFor();
  await page.screenshot({ path: "test-results/backup-section-confirm.png" });
  await dialog.getByRole("button", { name: "Importer" }).click();
  await page.getByText(`Dernière sauvegarde importée : ${archive}`).waitFor();
  assert.equal(await page.getByRole("alert").count(), 0);
  for (const name of ["Créer une sauvegarde locale", "Exporter vers un fichier…", "Importer un fichier ZIP…", "Importer la dernière sauvegarde locale"]) {
    assert.equal(await button(name).isEnabled(), true);
  }
  await page.screenshot({ path: "test-results/backup-section-restored.png" });
});
