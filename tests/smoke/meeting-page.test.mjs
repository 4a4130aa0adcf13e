// The meeting road once in the real window (WebKitGTK): the meeting page of a
// project with three companies, with real clicks and typing: attendance
// validated, presences and convocations recorded, the header edited, the
// meeting deleted. A screenshot goes to test-results/window-meeting.png.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { bundleForPage } from "../e2e/pageBundle.mjs";
import { startProgramSession } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

let session;
before(async () => {
  const bundle = await bundleForPage("tests/e2e/meetingPage.entry.tsx");
  session = await startProgramSession();
  await session.setTimeouts({ script: 120_000 });
  await session.waitForFirstScreen();
  await session.execute(`${bundle}\nreturn true;`);
  await session.executeAsync(`const done = arguments[0]; window.meetingPage.mount().then(() => done(true), (e) => done(String(e)));`);
});
after(async () => {
  await session?.close();
});

/** XPath of a button by its whole text, inside the element that `scope` finds. */
const button = (text, scope = "") => `${scope}//button[normalize-space(.)="${text}"]`;
const card = (name) => `//article[@aria-label="${name}"]`;

/** Resolves once the XPath expression finds an element, within 15 s. */
async function waitFor(xpath) {
  const found = await session.executeAsync(
    `const [xpath, done] = arguments;
     const started = Date.now();
     const poll = () => {
       const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
       if (node) return done(true);
       if (Date.now() - started > 15000) return done(false);
       setTimeout(poll, 50);
     };
     poll();`,
    [xpath],
  );
  assert.equal(found, true, `not found: ${xpath}`);
}

async function press(xpath) {
  await waitFor(`${xpath}[not(@disabled)]`);
  await session.clickElement(await session.find(xpath));
}

const settled = () => waitFor(`//main[not(.//article[@aria-busy="true"])]`);

test("the meeting road with real clicks and typing", async () => {
  await waitFor(`//h1[normalize-space(.)="Réunion n°2"]`);
  await press(`//button[starts-with(normalize-space(.), "Présences et convocations")]`);
  await press(button("Valider les présences"));
  await waitFor(`${button("Présences validées")}[@disabled]`);

  await press(button("Absent", card("Maçonnerie Dupont")));
  await settled();
  await press(button("Convoqué", card("Atelier Archipel")));
  await settled();
  await waitFor(`${button("Présent", card("Atelier Archipel"))}[@aria-pressed="true"]`);
  await press(button("Détail", card("Atelier Archipel")));
  const dialog = `//div[@role="dialog"]`;
  await press(button("Excusé", dialog));
  await press(button("Non convoqué", dialog));
  await press(button("Enregistrer", dialog));
  await waitFor(`//main[not(.//div[@role="dialog"])]`);
  await settled();
  await waitFor(`${button("Excusé", card("Atelier Archipel"))}[@aria-pressed="true"]`);
  await waitFor(`${button("Absent", card("Maçonnerie Dupont"))}[@aria-pressed="true"]`);
  const pills = await session.execute(`return [...document.querySelector('[aria-label="Synthèse des présences"]').children].map((p) => p.textContent);`);
  assert.deepEqual(pills, ["1 présents", "1 absents", "1 excusés", "0 non convoqués", "3 convoqués"]);

  await press(button("Modifier"));
  await session.typeInto(await session.find(`//label[starts-with(normalize-space(.), "Numéro")]//input`), "3");
  await session.typeInto(await session.find(`//label[starts-with(normalize-space(.), "Titre")]//input`), "Réunion de chantier — clos couvert");
  await press(button("Enregistrer le CR"));
  await waitFor(`//h1[normalize-space(.)="Réunion de chantier — clos couvert"]`);
  await waitFor(`//strong[normalize-space(.)="CR n°3"]`);
  writeFileSync("test-results/window-meeting.png", Buffer.from(await session.screenshot(), "base64"));

  await press(button("Supprimer la réunion"));
  await press(button("Supprimer", dialog));
  await waitFor(`//h2[normalize-space(.)="Liste des réunions (galerie)"]`);
});
