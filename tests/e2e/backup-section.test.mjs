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

test("exports with progress, then restores the newest local archive once confirmed", { timeout: 240_000 }, async () => {
  const { page } = program;
  const button = (name) => page.getByRole("button", { name, exact: true });
  // The progress is looked for from before the click: forty photos go by quickly.
  const progress = page.getByRole("progressbar", { name: "Progression de l'export" });
  const shown = progress.waitFor();
  await button("Créer une sauvegarde locale").click();
  await shown;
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
  // The restore rewrites forty photos through the harness: it may take a while on a loaded machine.
  await page.getByText(`Dernière sauvegarde importée : ${archive}`).or(page.getByRole("alert")).waitFor({ timeout: 100_000 });
  assert.equal(await page.getByRole("alert").count(), 0, await page.getByRole("alert").allTextContents().then(String));
  for (const name of ["Créer une sauvegarde locale", "Exporter vers un fichier…", "Importer un fichier ZIP…", "Importer la dernière sauvegarde locale"]) {
    assert.equal(await button(name).isEnabled(), true);
  }
  await page.screenshot({ path: "test-results/backup-section-restored.png" });
});
