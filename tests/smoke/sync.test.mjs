// The synchronisation once in the real window (WebKitGTK): a project made
// offline waits in the queue, "Synchroniser maintenant" sends it to the
// cloud and brings the organisation's project back, and the card says so.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { startCloudWithProject } from "./signed-in.mjs";
import { startProgramWithBundle } from "./webdriver.mjs";

let cloud;
let control;
let session;
before(async () => {
  ({ cloud, control } = await startCloudWithProject());
  // The card's modules talk to the cloud stand-in, as the program's development build does.
  process.env.VITE_CORVALINDE_CLOUD = "development";
  session = await startProgramWithBundle("tests/smoke/syncRoad.entry.tsx");
  const shown = await session.executeAsync(`const [email, password, done] = arguments; window.showSyncRoad(email, password).then(() => done(true), (e) => done(JSON.stringify(e) + String(e)));`, [DEMO_ACCOUNT.email, DEMO_ACCOUNT.password]);
  assert.equal(shown, true);
});
after(async () => {
  await session?.close();
  await cloud?.close();
});

const term = (name) => `//dt[normalize-space()=${JSON.stringify(name)}]/following-sibling::dd[1]`;
const stateIs = (text) => `${term("État")}[normalize-space()=${JSON.stringify(text)}]`;

test("a change made offline is pushed by the manual run, and the organisation's project arrives", async () => {
  await session.waitForXPath(`//h2[normalize-space()='Synchronisation']`, 30000);
  await session.waitForXPath(`//button[normalize-space()='Synchroniser maintenant' and not(@disabled)]`, 30000);
  const localId = await session.executeAsync(`const done = arguments[0]; window.createLocalProject("Résidence Les Tilleuls").then(done, (e) => done(String(e)));`);
  await session.waitForXPath(stateIs("1 modification(s) en attente"), 15000);
  await session.clickXPath(`//button[normalize-space()='Synchroniser maintenant']`);
  await session.waitForXPath(stateIs("À jour"), 30000);
  await session.waitForXPath(`${term("File d'attente")}[normalize-space()='0']`);
  mkdirSync("test-results", { recursive: true });
  writeFileSync("test-results/sync-window.png", Buffer.from(await session.screenshot(), "base64"));
  const names = (await control.syncRecords("project")).map((record) => record.name).sort();
  assert.deepEqual(names, ["Chantier du bureau", "Résidence Les Tilleuls"]);
  const localNames = await session.executeAsync(`const done = arguments[0]; window.localProjectNames().then(done, (e) => done(String(e)));`);
  assert.deepEqual(localNames, ["Chantier du bureau", "Résidence Les Tilleuls"]);
  assert.equal((await control.syncRecords("project")).find((record) => record.name === "Résidence Les Tilleuls")?.localId, localId);
  assert.equal(await session.execute("return document.querySelectorAll('[role=alert]').length;"), 0);
});

test("a push answered with an HTML page leaves the change queued and the card in error; the next run sends it", async () => {
  await control.addFault({ kind: "status", path: "/api/sync/push", status: 200, rawBody: "<html><body>Maintenance</body></html>", headers: { "Content-Type": "text/html" } });
  await session.executeAsync(`const done = arguments[0]; window.createLocalProject("Immeuble Le Central").then(done, (e) => done(String(e)));`);
  await session.waitForXPath(stateIs("1 modification(s) en attente"), 15000);
  await session.clickXPath(`//button[normalize-space()='Synchroniser maintenant' and not(@disabled)]`);
  await session.waitForXPath(stateIs("Erreur"), 30000);
  await session.waitForXPath(`//*[@role='alert'][contains(normalize-space(), "Le cloud n'a confirmé aucune des modifications envoyées")]`, 15000);
  await session.waitForXPath(`${term("File d'attente")}[normalize-space()='1']`);
  writeFileSync("test-results/sync-window-unacknowledged.png", Buffer.from(await session.screenshot(), "base64"));
  assert.equal((await control.syncRecords("project")).some((record) => record.name === "Immeuble Le Central"), false);

  await session.clickXPath(`//button[normalize-space()='Synchroniser maintenant' and not(@disabled)]`);
  await session.waitForXPath(stateIs("À jour"), 30000);
  await session.waitForXPath(`${term("File d'attente")}[normalize-space()='0']`);
  assert.equal((await control.syncRecords("project")).some((record) => record.name === "Immeuble Le Central"), true);
});

test("a photo the cloud does not take yet shows in the card's Médias row, and the state says the files are incomplete", async () => {
  await control.addFault({ kind: "status", path: "/api/media/upload-v2", status: 500, times: 10 });
  const projectId = await session.executeAsync(`const done = arguments[0]; window.createLocalProject("Groupe scolaire").then(done, (e) => done(String(e)));`);
  await session.executeAsync(`const [projectId, done] = arguments; window.createLocalPhoto(projectId).then(done, (e) => done(String(e)));`, [projectId]);
  await session.clickXPath(`//button[normalize-space()='Synchroniser maintenant' and not(@disabled)]`);
  await session.waitForXPath(`${term("Médias")}[normalize-space()='0 en attente · 1 différés · 0 bloqués']`, 30000);
  await session.waitForXPath(stateIs("Données à jour · 1 média(s) incomplet(s)"), 30000);
  writeFileSync("test-results/sync-window-medias.png", Buffer.from(await session.screenshot(), "base64"));
});
