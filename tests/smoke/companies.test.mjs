// The companies road once in the real window (WebKitGTK): a company created
// with a lot ticked and a custom catalogue entry added in the picker, then
// the lots page of a project: the company assigned to its lot, a lot of the
// project only and a catalogue lot added, a lot renumbered for the project
// and a lot deleted, every call going through the real bridge.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

let session;
before(async () => {
  session = await startProgramWithBundle("tests/smoke/companiesRoad.entry.tsx");
  await session.executeAsync(`const done = arguments[0]; window.showCompaniesRoad().then(() => done(true), (e) => done(String(e)));`);
});
after(async () => {
  await session?.close();
});

const byText = (tag, text) => `//${tag}[normalize-space()=${JSON.stringify(text)}]`;
const field = (label, scope = "") => `${scope}//label[normalize-space(text())=${JSON.stringify(label)}]//*[self::input or self::textarea or self::select]`;
const panel = `//aside[@aria-labelledby="cv-lot-panel-title"]`;
const dialog = `//*[@role='dialog']`;
const row = (label) => `//tr[td[1][normalize-space()=${JSON.stringify(label)}]]`;
const rowWith = (label, company, code) => `${row(label)}[td[3][normalize-space()=${JSON.stringify(company)}]][td[4][normalize-space()=${JSON.stringify(code)}]]`;
const option = (name) => `${panel}//*[@role='option'][.//*[normalize-space()=${JSON.stringify(name)}]]`;
/** The lots page again after an action: panel or dialog gone, table back. */
const lotsShown = () => session.waitForXPath(`//main[not(${panel}) and not(${dialog}) and .//table]`);

test("a company with picked lots, then a project's lots assigned, added, renumbered and deleted", async () => {
  await session.waitForXPath(byText("h1", "Entreprises & lots"), 30000);
  await session.waitForXPath(byText("h3", "Aucune entreprise"));
  await session.clickXPath(byText("a", "Nouvelle entreprise"));
  await session.typeXPath(field("Nom *"), "Charpentes Alpines");
  await session.typeXPath(field("Ville"), "Annecy");
  await session.clickXPath(`//input[@type='checkbox'][@id=//label[normalize-space()="05 - Charpente / Couverture / Zinguerie"]/@for]`);
  await session.clickXPath(`//button[contains(normalize-space(), "Créer un lot supplémentaire")]`);
  await session.typeXPath(field("Nom du lot"), "Bardage bois");
  await session.clickXPath(byText("button", "Ajouter ce lot"));
  await session.clickXPath(`//input[@type='checkbox'][@id=//label[normalize-space()="Bardage bois"]/@for]`);
  await session.waitForXPath(`//*[normalize-space()='2 lots sélectionnés']`);
  await session.clickXPath(byText("button", "Créer"));
  await session.waitForXPath(byText("h1", "Charpentes Alpines"));
  await session.clickXPath(byText("a", "← Annuaire"));
  await session.waitForXPath(`//a[.//strong[normalize-space()="Charpentes Alpines"]][.//*[normalize-space()="05"]][.//*[normalize-space()="Bardage bois"]]`);
  mkdirSync("test-results", { recursive: true });
  writeFileSync("test-results/companies-window-directory.png", Buffer.from(await session.screenshot(), "base64"));

  await session.clickXPath(byText("a", "Chantiers"));
  await session.clickXPath(`//article[.//a[normalize-space()="Résidence Les Tilleuls"]]//a[normalize-space()="Ouvrir"]`);
  await session.clickXPath(`//a[starts-with(normalize-space(), "Gestion des lots")]`);
  await session.waitForXPath(byText("h1", "Lots — Résidence Les Tilleuls"));

  await session.clickXPath(`${row("05 - Charpente / Couverture / Zinguerie")}/td[1]`);
  await session.clickXPath(option("Charpentes Alpines"));
  await session.waitForXPath(`${panel}//*[normalize-space()="Sélectionnée"]`);
  await session.clickXPath(`${panel}${byText("button", "Enregistrer")}`);
  await lotsShown();
  await session.waitForXPath(rowWith("05 - Charpente / Couverture / Zinguerie", "Charpentes Alpines", "05"));

  await session.clickXPath(byText("button", "Nouveau lot"));
  await session.typeXPath(field("Nom", dialog), "Signalétique");
  await session.typeXPath(field("Code", dialog), "S1");
  await session.clickXPath(`${dialog}${byText("button", "Créer")}`);
  await lotsShown();
  await session.waitForXPath(rowWith("S1 - Signalétique", "—", "S1"));

  await session.clickXPath(byText("button", "Nouveau lot"));
  await session.typeXPath(field("Nom", dialog), "Ravalement");
  await session.typeXPath(field("Code", dialog), "21");
  await session.clickXPath(`${field("Portée", dialog)}/option[normalize-space()="Ajouter au catalogue global"]`);
  await session.clickXPath(`${dialog}${byText("button", "Créer")}`);
  await lotsShown();
  await session.waitForXPath(rowWith("21 - Ravalement", "—", "21"));

  await session.clickXPath(`${row("06 - Étanchéité")}/td[1]`);
  const code = await session.waitForXPath(field("Code / numéro", panel));
  await session.typeInto(code, "6B");
  await session.clickXPath(`${panel}${byText("button", "Enregistrer")}`);
  await lotsShown();
  await session.waitForXPath(rowWith("6B - Étanchéité", "—", "6B"));

  await session.clickXPath(`${row("S1 - Signalétique")}${byText("button", "Supprimer")}`);
  await session.clickXPath(`${dialog}${byText("button", "Supprimer")}`);
  await lotsShown();
  await session.waitForXPath(row("21 - Ravalement"));
  assert.equal(await session.execute(`return document.evaluate('${row("S1 - Signalétique").replaceAll("'", "\\'")}', document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength;`), 0);
  writeFileSync("test-results/companies-window-lots.png", Buffer.from(await session.screenshot(), "base64"));
  assert.equal(await session.execute("return document.querySelectorAll('[role=alert]').length;"), 0);
});
