// The backup road once in the real window (WebKitGTK): signed in with a
// synchronised project, a local backup is made from the settings, another
// computer then deletes the project in the cloud and the pull takes it away
// here; "Importer la dernière sauvegarde locale" brings it back and
// "Synchroniser maintenant" keeps it, here and in the cloud. A screenshot
// goes to test-results/window-backup.png.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { CLOUD_PROJECT as PROJECT, leaveStoredSignIn, startCloudWithProject } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

let cloud;
let control;
let session;
before(async () => {
  ({ cloud, control } = await startCloudWithProject());
  await leaveStoredSignIn(cloud.url);
  session = await startProgramSession();
});
after(async () => {
  await session?.close();
  await cloud?.close();
});

const button = (text, scope = "") => `${scope}//button[normalize-space(.)="${text}"]`;
const link = (text) => `//nav[@aria-label="Navigation principale"]//a[normalize-space(.)="${text}"]`;
const term = (name) => `//dt[normalize-space()=${JSON.stringify(name)}]/following-sibling::dd[1]`;
const press = (xpath) => session.clickXPath(`${xpath}[not(@disabled)]`);

/** Opens the settings page and waits for its last card, so that nothing replaces its buttons under a click. */
async function openSettings() {
  await press(link("Paramètres"));
  await session.waitForXPath(`//*[self::h2 or self::h3][normalize-space(.)="Export / sauvegarde"]`);
}

/** Presses "Synchroniser maintenant" on the settings page and waits for the run to end with nothing queued. */
async function synchronise() {
  await openSettings();
  await press(button("Synchroniser maintenant"));
  await session.waitForXPath(`${term("État")}[normalize-space()="À jour"]`, 30000);
  await session.waitForXPath(`${term("File d'attente")}[normalize-space()="0"]`);
}

/** Whether the projects page lists the project. */
async function projectListed() {
  await press(link("Chantiers"));
  await session.waitForXPath(`//h1[normalize-space(.)="Chantiers"]`);
  try {
    await session.waitForXPath(`//main//*[normalize-space(.)="${PROJECT.name}"]`, 5000);
    return true;
  } catch {
    return false;
  }
}

const liveInCloud = async () => (await control.syncRecords("project", DEMO_ACCOUNT.organization_id)).filter((record) => record.name === PROJECT.name && !record.deletedAt);

test("export, a deletion from another computer, restore, synchronisation: the project is back here and in the cloud", async () => {
  await session.waitForXPath(link("Paramètres"), 30000);
  await synchronise();
  assert.equal(await projectListed(), true);

  await openSettings();
  await press(button("Créer une sauvegarde locale"));
  await session.waitForXPath(`//p[starts-with(normalize-space(.), "Sauvegarde créée : backup-corvalinde-")]`, 30000);

  await control.seedSyncRecords("project", [{ ...PROJECT, updatedAt: new Date().toISOString(), deletedAt: new Date().toISOString() }], DEMO_ACCOUNT.organization_id);
  await synchronise();
  assert.equal(await projectListed(), false);
  assert.equal((await liveInCloud()).length, 0);

  await openSettings();
  await press(button("Importer la dernière sauvegarde locale"));
  await press(button("Importer", `//*[@role="dialog"]`));
  await session.waitForXPath(`//p[starts-with(normalize-space(.), "Dernière sauvegarde importée : backup-corvalinde-")]`, 30000);
  assert.equal(await projectListed(), true);

  await synchronise();
  // The card may read "À jour" before the run has pushed: the cloud is asked until it holds the project.
  const pushedBy = Date.now() + 30000;
  while ((await liveInCloud()).length === 0 && Date.now() < pushedBy) await new Promise((resolve) => setTimeout(resolve, 250));
  assert.equal((await liveInCloud()).length, 1);
  assert.equal(await projectListed(), true);
  assert.equal(await session.execute("return document.querySelectorAll('[role=alert]').length;"), 0);
  mkdirSync("test-results", { recursive: true });
  writeFileSync("test-results/window-backup.png", Buffer.from(await session.screenshot(), "base64"));
});
