// The observations road once in the real window (WebKitGTK), with real clicks
// and key presses: meeting 1 created, two observations written and saved with
// Ctrl+S, one moved with Alt+↑ and marked done, text left unsaved; meeting 2
// created with both carried over (the done one struck through); the unsaved
// text found again in meeting 1. The keys go through the window as a user's
// would, so an accelerator of the window would swallow them. A screenshot goes
// to test-results/window-observations.png.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

const CONTROL = "\uE009";
const ALT = "\uE00A";
const ARROW_UP = "\uE013";

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/meetingPage.entry.tsx");
  await session.setTimeouts({ script: 120_000 });
  await session.executeAsync(`const done = arguments[0]; window.observationsRoad.mount().then(() => done(true), (e) => done(String(e)));`);
});
after(async () => {
  await session?.close();
});

const button = (text, scope = "") => `${scope}//button[normalize-space(.)="${text}"]`;
const link = (text) => `(//a[normalize-space(.)="${text}"])[1]`;
const row = (text) => `//li[@aria-label="${text}"]`;
const textArea = `//label[starts-with(normalize-space(.), "Texte brut")]//textarea`;

/** Resolves once the XPath expression finds an element, within 15 s. */
const waitFor = (xpath) => session.waitForXPath(xpath);
/** Clicks the element once it is there and enabled. */
const press = (xpath) => session.clickXPath(`${xpath}[not(@disabled)]`);

async function writeObservation(text) {
  await press(button("+ Nouvelle observation"));
  const lot = `//div[@aria-label="Lots du chantier"]/button[starts-with(normalize-space(.), "02 - Gros œuvre")]`;
  await press(lot);
  await waitFor(`${lot}[@aria-pressed="true"]`);
  await session.typeXPath(textArea, text);
  await session.typeXPath(textArea, `${CONTROL}s`);
  await waitFor(row(text));
}

const rowOrder = () => session.execute(`return [...document.querySelectorAll('article[aria-label="02 - Gros œuvre"] li')].map((li) => li.getAttribute("aria-label"));`);

test("the observations road with real clicks and key presses", async () => {
  await waitFor(`//h1[normalize-space(.)="Réunions"]`);
  await press(link("Nouvelle réunion"));
  await press(button("Créer la réunion"));
  await waitFor(`//h1[normalize-space(.)="Réunion n°1"]`);

  await writeObservation("Fissure sur le voile nord");
  await writeObservation("Reprendre le joint de dilatation");
  assert.deepEqual(await rowOrder(), ["Fissure sur le voile nord", "Reprendre le joint de dilatation"]);

  await press(button("Éditer", row("Reprendre le joint de dilatation")));
  await session.typeXPath(textArea, `${ALT}${ARROW_UP}`);
  await waitFor(`//article[@aria-label="02 - Gros œuvre"]//li[1][@aria-label="Reprendre le joint de dilatation"]`);
  await press(button("Annuler"));

  await press(`${row("Reprendre le joint de dilatation")}//button[starts-with(@aria-label, "Modifier le statut")]`);
  await press(button("Réalisé", `//div[@role="dialog"]`));
  await waitFor(`${row("Reprendre le joint de dilatation")}//button[@aria-label="Modifier le statut : Réalisé"]`);

  await press(button("+ Nouvelle observation"));
  await session.typeXPath(textArea, "Vérifier les garde-corps");
  await waitFor(`//span[normalize-space(.)="Brouillon enregistré localement"]`);
  writeFileSync("test-results/window-observations.png", Buffer.from(await session.screenshot(), "base64"));

  await press(link("← Réunions"));
  await press(link("Nouvelle réunion"));
  await waitFor(`//p[normalize-space(.)="Réunion précédente : CR n°1 — 2 observations seront recopiées, avec leurs photos jointes."]`);
  await press(button("Créer la réunion"));
  await waitFor(`//h1[normalize-space(.)="Réunion n°2"]`);
  await press(`//button[starts-with(normalize-space(.), "Observations") and @aria-pressed]`);
  await waitFor(row("Reprendre le joint de dilatation"));
  const decoration = await session.execute(`return getComputedStyle(document.querySelector('li[aria-label="Reprendre le joint de dilatation"] strong')).textDecorationLine;`);
  assert.equal(decoration, "line-through");
  writeFileSync("test-results/window-observations-carried.png", Buffer.from(await session.screenshot(), "base64"));

  await press(link("← Réunions"));
  await press(`//a[starts-with(normalize-space(.), "#1")]`);
  await press(`//button[starts-with(normalize-space(.), "Observations") and @aria-pressed]`);
  await waitFor(`//span[normalize-space(.)="Brouillon local restauré"]`);
  assert.equal(await session.execute(`return document.evaluate('${textArea}', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.value;`), "Vérifier les garde-corps");
});
