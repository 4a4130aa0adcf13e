// The OPR documents section once in the real window (WebKitGTK): a stroke
// drawn with WebDriver pointer actions, as a hand would, is saved as a
// 900 x 300 PNG proof, transparent where nothing was drawn; a circle drawn
// round is stored round; the delivery hands the version file to the mail
// program, a Thunderbird stand-in installed as the desktop's mailto: handler
// in the test's own XDG folders (it writes the command line it gets), through
// xdg-email, and the panel says so. Screenshots go to
// test-results/window-opr-signature.png, window-opr-circle.png and
// window-opr-delivery.png.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { ELEMENT_KEY, startProgramWithBundle } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

/** Installs a "thunderbird" that writes its arguments, one a line, to <home>/thunderbird.log, as the mailto: handler. */
function installThunderbirdStandIn(home) {
  mkdirSync(join(home, "bin"), { recursive: true });
  const program = join(home, "bin", "thunderbird");
  writeFileSync(program, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> '${join(home, "thunderbird.log")}'\n`);
  chmodSync(program, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  writeFileSync(
    join(home, "data", "applications", "thunderbird.desktop"),
    `[Desktop Entry]\nType=Application\nName=Thunderbird\nExec=${program} %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(join(home, "config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n");
}

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/oprDocuments.entry.tsx", { prepareHome: installThunderbirdStandIn });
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

/** The PNG proofs stored so far. */
const proofs = () =>
  readdirSync(join(session.home, "data"), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith(".png") && entry.parentPath.endsWith("/signatures"))
    .map((entry) => join(entry.parentPath, entry.name));

test("a circle drawn in the real window is stored round", async () => {
  const before = new Set(proofs());
  const pad = await session.waitForXPath(`//canvas[@aria-label="Zone de signature"]`);
  const shown = await session.execute(`arguments[0].scrollIntoView({ block: "center" }); const r = arguments[0].getBoundingClientRect(); return [r.width, r.height];`, [{ [ELEMENT_KEY]: pad }]);
  assert.ok(Math.abs(shown[0] / shown[1] - 3) < 0.02, `shown ${shown[0]} x ${shown[1]}`);
  const radius = Math.round(shown[1] * 0.35);
  const circle = Array.from({ length: 37 }, (_, step) => [Math.round(radius * Math.cos((step * Math.PI) / 18)), Math.round(radius * Math.sin((step * Math.PI) / 18))]);
  await session.performActions(stroke(pad, circle));
  writeFileSync("test-results/window-opr-circle.png", Buffer.from(await session.screenshot(), "base64"));
  await press(button("Enregistrer la trace immuable"));
  await session.waitForXPath(`(//strong[contains(., "· v1 · Dessiner")])[${before.size + 1}]`, 30_000);
  const [proof] = proofs().filter((path) => !before.has(path));
  const across = Array.from({ length: 900 }, (_, x) => [x, 150]);
  const down = Array.from({ length: 300 }, (_, y) => [450, y]);
  const { alphas } = await session.executeAsync(
    `const [path, points, done] = arguments; window.oprGallery.pngPixels(path, points).then(done, (e) => done({ error: String(e) }));`,
    [proof, [...across, ...down]],
  );
  const span = (values) => values.findLastIndex((a) => a > 0) - values.findIndex((a) => a > 0);
  const [wide, high] = [span(alphas.slice(0, 900)), span(alphas.slice(900))];
  assert.ok(wide > 100 && Math.abs(wide - high) <= 8, `stored ${wide} wide and ${high} high`);
});

test("the delivery hands the version file to the mail program through xdg-email, and the panel says so", async () => {
  await press(`//li[@aria-label="v1"]//button[normalize-space(.)="Choisir pour l’email"]`);
  await press(button("Claire Martin · claire.martin@archipel.fr"));
  await press(button("Préparer / ouvrir le client mail"));
  const said = await session.waitForXPath(`//*[@role="group"][@aria-label="Résultat de l’envoi"]//*[@role="status"][normalize-space(.)="Client mail ouvert : fichier joint au message."]`, 30_000);
  const inView = await session.execute(`const r = arguments[0].getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight;`, [{ [ELEMENT_KEY]: said }]);
  assert.equal(inView, true, "the hand-off's message is in view");
  writeFileSync("test-results/window-opr-delivery.png", Buffer.from(await session.screenshot(), "base64"));
  const log = join(session.home, "thunderbird.log");
  const deadline = Date.now() + 10_000;
  while (!existsSync(log) && Date.now() < deadline) await new Promise((done) => setTimeout(done, 100));
  const [option, compose] = readFileSync(log, "utf8").split("\n");
  assert.equal(option, "-compose");
  assert.match(compose, /^to='claire\.martin@archipel\.fr,',subject=.*attachment='\/.+\/v1\/Residence-Les-Tilleuls-PV-OPR-v1\.pdf'$/);
  await press(button("Annulé"));
});
