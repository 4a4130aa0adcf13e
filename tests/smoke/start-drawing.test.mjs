// The real window drawn as a normal start draws it (no GL where GL is only
// the software renderer, as on these machines): the sign-in form reaches
// the screen with its brand mark, takes a sign-in and the home page replaces
// it. The driver's
// screenshots never answer from such a view, so the screen is read from the
// X server (import -window root): test-results/window-start-drawing-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { residentMappings, whenScreenShows } from "../bench/compare.mjs";
import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { descendants, startProgramSession } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

let cloud;
let session;
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
});
after(async () => {
  await session?.close();
  await cloud?.close();
});

/** Saves the X screen as test-results/<name>.png and gives its pixels, 3 bytes each. */
function screen(name) {
  execFileSync("import", ["-window", "root", `test-results/${name}.png`]);
  return execFileSync("import", ["-window", "root", "-depth", "8", "rgb:-"], { maxBuffer: 64 << 20 });
}

const digest = (pixels) => createHash("sha256").update(pixels).digest("hex");

/** How many pixels of the screen have exactly the colour "rrggbb". */
function pixelsOfColour(pixels, colour) {
  const [r, g, b] = Buffer.from(colour, "hex");
  let count = 0;
  for (let i = 0; i < pixels.length; i += 3) if (pixels[i] === r && pixels[i + 1] === g && pixels[i + 2] === b) ++count;
  return count;
}

/** True when no DRM render node can be seen: GL can then only be the software renderer. */
function softwareGlOnly() {
  try {
    return !readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  } catch {
    return true;
  }
}

/** The GL drivers (Mesa's and its compiler) that process `pid` has loaded. */
const glDriversOf = (pid) =>
  [...new Set(readFileSync(`/proc/${pid}/maps`, "utf8").match(/\S*(libLLVM|_dri\.so|libGLX_mesa|libEGL_mesa)\S*/g) ?? [])];

/** The kB of the code of `library` (a file name's start) resident in process `pid`. */
const residentCodeKb = (pid, library) =>
  residentMappings(pid)
    .filter((mapping) => mapping.perms.includes("x") && mapping.name.split("/").pop().startsWith(library))
    .reduce((kb, mapping) => kb + mapping.frames.length * 4, 0);

const field = (label) => `//label[contains(normalize-space(.), "${label}")]//input`;
const signInButton = `//button[normalize-space(.)="Se connecter"]`;

test("drawn without GL, the sign-in form reaches the screen and the home page replaces it after a sign-in", async () => {
  // The sign-in button's colour over thousands of pixels: the form itself, not the loading screen.
  const formPainted = whenScreenShows("0b3456", 4000);
  session = await startProgramSession({ startDrawing: true });
  await session.waitForXPath(signInButton, 30_000);
  await formPainted;
  const signInScreen = screen("window-start-drawing-sign-in");
  // The brand mark is drawn with the form, not left empty while its large
  // image is decoded: its orange (nothing else on the page has it) shows.
  assert.ok(pixelsOfColour(signInScreen, "ff8a00") >= 40, "the brand mark is drawn");
  if (softwareGlOnly()) {
    // The program itself draws nothing with GL: it loads no driver; its web
    // process, which draws the page, is the one that may.
    const program = session.programPid();
    assert.deepEqual(glDriversOf(program), []);
    assert.ok(descendants(program).length > 0, "the web processes run");
  }

  await session.typeXPath(field("Email"), DEMO_ACCOUNT.email);
  await session.typeXPath(field("Mot de passe"), DEMO_ACCOUNT.password);
  await session.clickXPath(signInButton);
  await session.waitForXPath(`//h2[normalize-space(.)="Bonjour, Camille Demo"]`, 30_000);
  await session.waitForXPath(`//*[normalize-space(.)="0Chantiers actifs"]`);
  if (softwareGlOnly()) {
    // The web process loads them (WebKit needs an EGL display) but gives back
    // the code of the GL compiler, which nothing runs when drawing without GL.
    for (const pid of descendants(session.programPid())) {
      const kb = residentCodeKb(pid, "libLLVM");
      assert.ok(kb < 4096, `${kb} kB of LLVM's code resident in ${pid}`);
    }
  }
  // What the page holds reaches the screen: it differs from the sign-in screen within a few frames.
  const signInDigest = digest(signInScreen);
  let homeDigest = signInDigest;
  for (let tries = 0; tries < 50 && homeDigest === signInDigest; ++tries) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    homeDigest = digest(screen("window-start-drawing-home"));
  }
  assert.notEqual(homeDigest, signInDigest);
});
