// The project road once in the real window (WebKitGTK): a project created
// with a new owner, found in the list, archived from its page and deleted
// for good from the archive, every call going through the real bridge. (The
// cover's file dialog is the desktop's own here; the harness suites pick
// covers through the scripted one.)
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

let session;
before(async () => {
  session = await startProgramWithBundle("tests/smoke/projectsRoad.entry.tsx");
  await session.executeAsync(`const done = arguments[0]; window.showProjectsRoad().then(() => done(true), (e) => done(String(e)));`);
});
after(async () => {
  await session?.close();
});

const byText = (tag, text) => `//${tag}[normalize-space()=${JSON.stringify(text)}]`;
const field = (label) => `//label[starts-with(normalize-space(), ${JSON.stringify(label)})]//*[self::input or self::textarea]`;
const inDialog = (tag, text) => `//*[@role='dialog']${byText(tag, text)}`;

test("a project is created with a new owner, listed, archived from its page and deleted for good", async () => {
  await session.waitForXPath(byText("h1", "Chantiers"), 30000);
  await session.waitForXPath(`//*[normalize-space()='0 chantier actif']`);
  await session.clickXPath(byText("a", "Nouveau chantier"));
  await session.typeXPath(field("Nom du chantier"), "Résidence Les Tilleuls");
  await session.typeXPath(field("Ville"), "Lyon");
  await session.clickXPath(byText("button", "Choisir un maître d'ouvrage"));
  await session.waitForXPath(inDialog("h3", "MOA disponibles (0)"));
  await session.clickXPath(inDialog("button", "Créer un nouveau MOA"));
  await session.typeXPath(field("Nom du MOA"), "SCI Horizon");
  await session.clickXPath(inDialog("button", "Enregistrer ce MOA"));
  await session.waitForXPath(byText("button", "MOA : SCI Horizon"));
  await session.clickXPath(byText("button", "Créer le chantier"));
  await session.waitForXPath(byText("h1", "Résidence Les Tilleuls"));
  await session.waitForXPath(`//*[normalize-space()="Maître d'ouvrage : SCI Horizon"]`);

  await session.clickXPath(byText("a", "← Chantiers"));
  await session.waitForXPath(`//*[normalize-space()='1 chantier actif']`);
  await session.typeXPath("//input[@type='search']", "LYON");
  await session.waitForXPath(`//article[.//a[normalize-space()='Résidence Les Tilleuls']]//*[normalize-space()='MOA : SCI Horizon']`);
  mkdirSync("test-results", { recursive: true });
  writeFileSync("test-results/projects-window-list.png", Buffer.from(await session.screenshot(), "base64"));

  await session.clickXPath(byText("a", "Ouvrir"));
  await session.clickXPath(byText("button", "Archiver le chantier"));
  await session.clickXPath(inDialog("button", "Archiver"));
  await session.waitForXPath(`//*[normalize-space()='0 chantier actif']`);
  await session.clickXPath(byText("a", "Chantiers archivés"));
  await session.clickXPath(byText("button", "Supprimer"));
  await session.clickXPath(inDialog("button", "Supprimer"));
  await session.waitForXPath(byText("h3", "Aucun chantier archivé"));
  assert.equal(await session.execute("return document.querySelectorAll('[role=alert]').length;"), 0);
});
