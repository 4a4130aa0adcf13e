// The annotation road once in the real window (WebKitGTK), with the pointer
// moved and pressed through WebDriver: a photo of an observation opened in the
// editor, an arrow and a labelled frame drawn and saved; the annotated JPEG is
// written and the gallery shows it in place of the photo. A screenshot of the
// editor goes to test-results/window-photo-annotation.png. The burnt-in texts'
// font is the metric-compatible stand-in for Arial.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/meetingPage.entry.tsx");
  await session.setTimeouts({ script: 120_000 });
  await session.executeAsync(`const done = arguments[0]; window.meetingPage.mount().then(() => done(true), (e) => done(String(e)));`);
});
after(async () => {
  await session?.close();
});

const button = (text, scope = "") => `${scope}//button[normalize-space(.)="${text}"]`;
const dialog = `//*[@role="dialog"]`;
const picture = `//img[@alt="Photo à annoter"]`;
const firstCard = `(//ul[@aria-label="Photos"]/li)[1]`;
/** Clicks the element once it is there and enabled. */
const press = (xpath) => session.clickXPath(`${xpath}[not(@disabled)]`);

/** Presses on the picture at one fraction of it and lets go at another, through two moves. */
async function drag(from, to) {
  const box = await session.execute(`const r = document.querySelector('img[alt="Photo à annoter"]').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];`);
  const at = ([fx, fy]) => ({ type: "pointerMove", duration: 50, origin: "viewport", x: Math.round(box[0] + fx * box[2]), y: Math.round(box[1] + fy * box[3]) });
  const middle = [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2];
  await session.performActions([
    { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [at(from), { type: "pointerDown", button: 0 }, at(middle), at(to), { type: "pointerUp", button: 0 }] },
  ]);
}

/** The red, green and blue of one pixel of the first card's picture, at fractions of its natural size. */
const cardPixel = (fx, fy) =>
  session.execute(
    `const image = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     const canvas = document.createElement("canvas");
     canvas.width = image.naturalWidth;
     canvas.height = image.naturalHeight;
     const context = canvas.getContext("2d");
     context.drawImage(image, 0, 0);
     return [...context.getImageData(Math.round(arguments[1] * image.naturalWidth), Math.round(arguments[2] * image.naturalHeight), 1, 1).data].slice(0, 3);`,
    [`${firstCard}//img`, fx, fy],
  );

test("a photo of an observation is annotated in the real window and the gallery shows the marks", async () => {
  await session.waitForXPath(`//h1[normalize-space(.)="Réunion n°2"]`, 30_000);
  await press(`//div[@aria-label="Sections de la réunion"]//button[starts-with(normalize-space(.), "Observations")]`);
  await press(button("Éditer", `//li[@aria-label="Reprendre l'enduit du préau"]`));
  await session.waitForXPath(`${firstCard}//img`);
  await press(button("Annoter", firstCard));
  await session.waitForXPath(picture);
  await session.waitForXPath(`${picture}[@src]`);
  await new Promise((resolve) => setTimeout(resolve, 300));

  await drag([0.1, 0.1], [0.7, 0.1]);
  await press(button("Cadre", dialog));
  await drag([0.5, 0.6], [0.7, 0.8]);
  await session.typeXPath(`//label[starts-with(normalize-space(.), "Libellé")]//input`, "Fissure");
  const marks = await session.execute(`return [...document.querySelectorAll('ul[aria-label="Annotations"] li')].map((item) => item.textContent);`);
  assert.deepEqual(marks, ["Flèche 1×", "Cadre 2×"]);
  writeFileSync("test-results/window-photo-annotation.png", Buffer.from(await session.screenshot(), "base64"));
  await press(button("Enregistrer", dialog));
  for (let i = 0; i < 100 && (await session.execute(`return Boolean(document.querySelector('img[alt="Photo à annoter"]'));`)); i++) await new Promise((resolve) => setTimeout(resolve, 100));

  const [copy] = readdirSync(session.home, { recursive: true }).filter((path) => /reports\/annotations\/projects\/[^/]+\/[0-9a-f-]{36}-annotated\.jpg$/.test(path));
  assert.ok(copy, "the annotated copy is written");
  const [r, g, b] = execFileSync("convert", [join(session.home, copy), "-format", "%[pixel:p{480,120}]", "info:"], { encoding: "utf8" }).match(/\d+/g).map(Number);
  assert.ok(r > 180 && g < 90 && b < 90, `red arrow pixel in the file, got ${[r, g, b]}`);

  // The card shows the annotated copy: the arrow crosses its sky.
  let shown = [];
  for (let i = 0; i < 100; i++) {
    shown = await cardPixel(0.3, 0.1).catch(() => []);
    if (shown[0] > 180 && shown[1] < 90) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.ok(shown[0] > 180 && shown[1] < 90 && shown[2] < 90, `red arrow pixel in the gallery, got ${shown}`);
  writeFileSync("test-results/window-photo-gallery.png", Buffer.from(await session.screenshot(), "base64"));
});

test("the burn-in's font, Arial, is drawn with the metric-compatible Liberation Sans", async () => {
  const widths = await session.execute(`
    const context = document.createElement("canvas").getContext("2d");
    return ["Arial, Helvetica, sans-serif", "Liberation Sans", "DejaVu Sans"].map((family) => {
      context.font = "700 48px " + family;
      return context.measureText("Fissure du préau").width;
    });`);
  assert.equal(widths[0], widths[1]);
  assert.notEqual(widths[0], widths[2]);
});
