// The signature surface once in the real window (WebKitGTK): a stroke drawn
// with WebDriver pointer actions, as a hand would, is saved as a 900 x 300
// PNG proof, transparent where nothing was drawn. A screenshot goes to
// test-results/window-opr-signature.png.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { ELEMENT_KEY, startProgramWithBundle } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/oprDocuments.entry.tsx");
  await session.setTimeouts({ script: 120_000 });
  const mounted = await session.executeAsync(`const done = arguments[0]; window.oprDocumentsPage.mount().then(() => done(true), (e) => done(String(e)));`);
  assert.equal(mounted, true);
});
after(async () => {
  await session?.close();
});

const button = (text) => `//button[normalize-space(.)="${text}"]`;

async function press(xpath) {
  await session.clickElement(await session.waitForXPath(`${xpath}[not(@disabled)]`, 30_000));
}

/** A pointer action sequence of the mouse, from `moves` given relative to the element's centre. */
function stroke(element, moves) {
  const origin = { [ELEMENT_KEY]: element };
  const [first, ...rest] = moves;
  return [
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin, x: first[0], y: first[1], duration: 0 },
        { type: "pointerDown", button: 0 },
        ...rest.map(([x, y]) => ({ type: "pointerMove", origin, x, y, duration: 40 })),
        { type: "pointerUp", button: 0 },
      ],
    },
  ];
}

test("a stroke drawn in the real window is saved as a 900 x 300 transparent PNG", async () => {
  await press(`//button[contains(normalize-space(.), "· v1 · Residence-Les-Tilleuls-PV-OPR-v1.pdf")]`);
  await press(button("Paul Martin"));
  const pad = await session.waitForXPath(`//canvas[@aria-label="Zone de signature"]`);
  await session.execute(`arguments[0].scrollIntoView({ block: "center" }); return true;`, [{ [ELEMENT_KEY]: pad }]);
  // A tap without a move is not a signature.
  await session.performActions(stroke(pad, [[0, 0]]));
  await press(button("Enregistrer la trace immuable"));
  await session.waitForXPath(`//*[@role="alert"][normalize-space(.)="Tracez la signature."]`);

  await session.performActions(stroke(pad, [[-300, 10], [-200, -20], [-100, 20], [0, -20], [100, 20], [200, -20], [300, 10]]));
  const shot = await session.screenshot();
  writeFileSync("test-results/window-opr-signature.png", Buffer.from(shot, "base64"));
  await press(button("Enregistrer la trace immuable"));
  await session.waitForXPath(`//strong[contains(., "· v1 · Dessiner")]`, 30_000);

  const [proof] = readdirSync(join(session.home, "data"), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith(".png") && entry.parentPath.endsWith("/signatures"))
    .map((entry) => join(entry.parentPath, entry.name));
  assert.ok(proof, "the proof file is stored");
  const middle = Array.from({ length: 121 }, (_, i) => [450, 90 + i]);
  const pixels = await session.executeAsync(
    `const [path, points, done] = arguments; window.oprGallery.pngPixels(path, points).then(done, (e) => done({ error: String(e) }));`,
    [proof, [[0, 0], [899, 299], ...middle]],
  );
  assert.equal(pixels.error, undefined, pixels.error);
  assert.deepEqual([pixels.width, pixels.height, pixels.alphas[0], pixels.alphas[1]], [900, 300, 0, 0]);
  assert.ok(pixels.alphas.slice(2).some((alpha) => alpha > 0), "the stroke crosses the middle of the bitmap");
});
