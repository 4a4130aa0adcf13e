// The report road once in the real window (WebKitGTK, under the window's own
// content policy): the meeting page's report section shows the HTML preview,
// generates the PDF of a meeting with observation photos, draws its pages
// with pdf.js, and generates it again. Screenshots go to
// test-results/window-report-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

const PDF_NAME = "Groupe-scolaire-Jean-Moulin_10-03-2026_Compte-rendu-02.pdf";

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/meetingPage.entry.tsx");
  await session.setTimeouts({ script: 180_000 });
  await session.executeAsync(`const done = arguments[0]; window.meetingPage.mount().then(() => done(true), (e) => done(String(e)));`);
});
after(async () => {
  await session?.close();
});

const button = (text, scope = "") => `${scope}//button[normalize-space(.)="${text}"]`;

/** Resolves once the XPath expression finds an element, within `seconds`. */
async function waitFor(xpath, seconds = 15) {
  const found = await session.executeAsync(
    `const [xpath, limit, done] = arguments;
     const started = Date.now();
     const poll = () => {
       const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
       if (node) return done(true);
       if (Date.now() - started > limit) return done(false);
       setTimeout(poll, 100);
     };
     poll();`,
    [xpath, seconds * 1000],
  );
  assert.equal(found, true, `not found: ${xpath}`);
}

async function press(xpath) {
  await waitFor(`${xpath}[not(@disabled)]`);
  await session.clickElement(await session.find(xpath));
}

async function generate() {
  await press(button("Générer le PDF"));
  await press(button("Générer quand même", `//div[@role="dialog"]`));
  await waitFor(`//p[normalize-space(.)="PDF généré avec succès"]`, 150);
}

const storedPdfs = () =>
  readdirSync(join(session.home, "data"), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name === PDF_NAME)
    .map((entry) => join(entry.parentPath, entry.name));

test("the report road in the real window", async () => {
  await waitFor(`//h1[normalize-space(.)="Réunion n°2"]`, 60);
  await press(`//button[starts-with(normalize-space(.), "Compte rendu (PDF / Word)")]`);
  await waitFor(`//iframe[@title="Aperçu HTML du compte rendu" and @sandbox="allow-same-origin allow-modals"]`, 60);
  // The report drew inside its frame, photos included, under the window's policy.
  const framed = await session.executeAsync(`
    const done = arguments[0];
    const started = Date.now();
    const poll = () => {
      const doc = document.querySelector('iframe[title="Aperçu HTML du compte rendu"]').contentDocument;
      const images = doc ? [...doc.images] : [];
      if (images.length >= 2 && images.every((i) => i.complete && i.naturalWidth > 0)) return done({ images: images.length });
      if (Date.now() - started > 30000) return done({ url: doc?.URL, images: images.map((i) => [i.complete, i.naturalWidth]) });
      setTimeout(poll, 100);
    };
    poll();`);
  assert.ok(framed.images >= 2, JSON.stringify(framed));
  writeFileSync("test-results/window-report-html.png", Buffer.from(await session.screenshot(), "base64"));

  await generate();
  const [path] = storedPdfs();
  assert.ok(path, "the PDF is in the meeting's report folder");
  const text = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
  assert.match(text, /COMPTE RENDU DE CHANTIER N°2/);
  assert.match(text, /Page 1/);
  assert.match(text, /Document généré avec Corvalinde/);

  await press(button("Aperçu PDF"));
  await waitFor(`//div[@aria-label="Aperçu PDF du compte rendu"]/canvas[@aria-label="Page 1"]`, 60);
  const ink = await session.executeAsync(`
    const done = arguments[0];
    setTimeout(() => {
      const canvas = document.querySelector('canvas[aria-label="Page 1"]');
      const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      let dark = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 300) dark += 1;
      canvas.scrollIntoView();
      done(dark);
    }, 1500);`);
  assert.ok(ink > 1000, `ink on page 1: ${ink}`);
  writeFileSync("test-results/window-report-pdf.png", Buffer.from(await session.screenshot(), "base64"));

  await press(button("Aperçu HTML"));
  await generate();
  assert.deepEqual(storedPdfs(), [path]);
});
