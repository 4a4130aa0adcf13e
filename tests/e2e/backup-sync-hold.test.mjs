// "Synchroniser maintenant" pressed on the settings page while a backup is
// being made, in Chromium on the harness and the fake cloud: the card says
// the run waits for the backup and the cloud hears nothing of it until the
// archive is written; then the run goes. A screenshot goes to
// test-results/settings-sync-held.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";
import { findAccountFolder } from "./mediaAccount.mjs";

mkdirSync("test-results", { recursive: true });

let program;
let page;
let control;

/** Photos enough for the export to last a few seconds. */
function seedPhotos(folder) {
  mkdirSync(join(folder, "photos"), { recursive: true });
  const bytes = Buffer.alloc(2 * 1024 * 1024, 7);
  const values = [];
  for (let n = 1; n <= 40; n++) {
    const path = join(folder, "photos", `facade-${n}.jpg`);
    writeFileSync(path, bytes);
    values.push(`('ph${n}', 'p1', '${path}', 'facade-${n}.jpg', '2026-03-03T09:00:00.000Z', '2026-03-03T09:00:00.000Z')`);
  }
  const db = join(folder, readdirSync(folder).find((name) => name.endsWith(".db")));
  execFileSync("sqlite3", [
    "-cmd",
    ".timeout 5000",
    db,
    "INSERT INTO projects (id, name, status, created_at, updated_at) VALUES ('p1', 'Résidence Les Tilleuls', 'active', '2026-03-03T09:00:00.000Z', '2026-03-03T09:00:00.000Z');" +
      `INSERT INTO photos (id, project_id, local_uri, file_name, created_at, updated_at) VALUES ${values.join(", ")};`,
  ]);
}

before(async () => {
  program = await openProgramOnDemoCloud("/login");
  page = program.page;
  control = fakeCloudControl(program.cloud.url);
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  await page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  seedPhotos(findAccountFolder(program.harness.home));
});
after(() => program?.close());

const card = (title) => page.locator("section.cv-card").filter({ has: page.getByRole("heading", { level: 2, name: title, exact: true }) });
const state = () => card("Synchronisation").locator("dt", { hasText: /^État$/ }).locator("xpath=following-sibling::dd[1]");

test("a press during a backup waits for it, the card saying so, then synchronises", { timeout: 180_000 }, async () => {
  await page.getByRole("navigation", { name: "Navigation principale" }).getByRole("link", { name: "Paramètres" }).click();
  const backup = card("Export / sauvegarde");
  await backup.getByRole("button", { name: "Créer une sauvegarde locale", exact: true }).waitFor();
  // The sign-in's own run ends first, so that the press below is the only run asked.
  await state().filter({ hasText: /^(À jour|Données à jour.*)$/ }).waitFor({ timeout: 60_000 });
  await control.clearRequests();

  await backup.getByRole("button", { name: "Créer une sauvegarde locale", exact: true }).click();
  await card("Synchronisation").getByRole("button", { name: "Synchroniser maintenant", exact: true }).click();
  await state().filter({ hasText: /^Synchronisation en attente de la sauvegarde$/ }).waitFor({ timeout: 10_000 });
  await page.screenshot({ path: "test-results/settings-sync-held.png" });
  assert.deepEqual((await control.requests()).filter((request) => ["/api/sync/push", "/api/sync/pull"].includes(request.path)), []);

  await backup.getByText(/^Sauvegarde créée : /).waitFor({ timeout: 120_000 });
  await state().filter({ hasNotText: /en attente de la sauvegarde/ }).waitFor();
  const pulled = async () => (await control.requests("/api/sync/pull")).length > 0;
  const until = Date.now() + 60_000;
  while (!(await pulled()) && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 250));
  assert.equal(await pulled(), true);
});
