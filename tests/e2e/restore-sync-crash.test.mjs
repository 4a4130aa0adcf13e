// A restore's rows reach the cloud even when the first synchronisation after
// it is killed while it queues them (the harness kills itself there:
// CORVALINDE_HARNESS_CRASH_AT): started again on the same folders, the next
// synchronisation pushes every restored row over what another computer
// changed or deleted on the cloud after the backup.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { bundleForPage, button, openWithBundle, untilHarnessEnds } from "./pageBundle.mjs";

const USER = "42";
const PROJECT = "Groupe scolaire Jean Moulin";
const home = mkdtempSync(join(tmpdir(), "corvalinde-restore-sync-"));
let bundle;
let cloud;
let control;

const openOn = (env) => openWithBundle(bundle, home, env);
const sync = (page) => page.evaluate(({ email, password }) => window.backupSection.sync(email, password), DEMO_ACCOUNT);

/** The cloud's records of an entity, without the test-only entity field. */
const records = async (entity) => (await control.syncRecords(entity)).map(({ entity: _entity, ...record }) => record);

before(async () => {
  // The page's code talks to the cloud stand-in on the development port.
  process.env.VITE_CORVALINDE_CLOUD = "development";
  bundle = await bundleForPage("tests/e2e/backupSection.entry.tsx");
  cloud = await startFakeCloud({ port: 8000, demo: true });
  control = fakeCloudControl(cloud.url);
});

after(async () => {
  await cloud?.close();
  rmSync(home, { recursive: true, force: true });
});

test("a synchronisation killed while it queues the restored rows pushes them all after the next start", { timeout: 300_000 }, async () => {
  const first = await openOn();
  try {
    await first.page.evaluate((user) => window.backupSection.mount(user, 2), USER);
    assert.deepEqual(await sync(first.page), { ok: true });
    await button(first.page, "Créer une sauvegarde locale").click();
    await first.page.getByText(/^Sauvegarde créée : /).waitFor({ timeout: 60_000 });

    // Another computer renames the project and deletes the meeting and the photos on the cloud.
    const now = new Date().toISOString();
    const [project] = await records("project");
    await control.seedSyncRecords("project", [{ ...project, version: project.version + 1, updatedAt: now, name: "Renommé ailleurs" }]);
    for (const entity of ["meeting", "photo"]) {
      await control.seedSyncRecords(entity, (await records(entity)).map((record) => ({ ...record, version: record.version + 1, updatedAt: now, deletedAt: now })));
    }

    await button(first.page, "Importer la dernière sauvegarde locale").click();
    await first.page.getByRole("dialog", { name: "Importer la dernière sauvegarde locale" }).getByRole("button", { name: "Importer" }).click();
    await first.page.getByText(/^Dernière sauvegarde importée : /).waitFor({ timeout: 60_000 });
  } finally {
    await first.close();
  }

  // The first synchronisation after the restore dies at its first queue entry.
  const crashAt = "plugin:sql|execute 1 INSERT INTO sync_queue";
  const crashing = await openOn({ CORVALINDE_HARNESS_CRASH_AT: crashAt });
  try {
    await crashing.page.evaluate((user) => window.backupSection.open(user), USER);
    void sync(crashing.page).catch(() => undefined);
    await untilHarnessEnds(crashing, crashAt);
  } finally {
    await crashing.close();
  }

  const again = await openOn();
  try {
    await again.page.evaluate((user) => window.backupSection.open(user), USER);
    assert.deepEqual(await sync(again.page), { ok: true });
  } finally {
    await again.close();
  }
  const restored = [...(await records("project")), ...(await records("meeting")), ...(await records("photo"))];
  assert.deepEqual(
    restored.map((record) => [record.name ?? (record.fileName ? "photo" : `meeting ${record.number}`), record.deletedAt]),
    [[PROJECT, null], ["meeting 1", null], ["photo", null], ["photo", null]],
  );
});
