// The program as the Linux desktop shows it, in the real window: the window's
// icons are the program's drawing at 32, 128 and 256 pixels (as a task bar or
// a window switcher reads them from the window), and a save dialog that names
// no folder opens in the user's documents folder with the proposed name, while
// the program runs from the source checkout.
// Screenshots: test-results/window-sign-in.png, test-results/window-save-dialog.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import { decodeRgba } from "../../scripts/png-rgba.mjs";
import { hostCall } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

/** A French desktop's documents folder, named in the user's user-dirs.dirs. */
function prepareUserFolders(home) {
  mkdirSync(join(home, "Documents"), { recursive: true });
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(join(home, "config", "user-dirs.dirs"), 'XDG_DESKTOP_DIR="$HOME/Bureau"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\n');
}

let session;
before(async () => {
  session = await startProgramSession({ prepareHome: prepareUserFolders });
  await session.waitForFirstScreen();
  await session.setTimeouts({ script: 60_000 });
});
after(() => session?.close());

/** The X windows whose title is `title`. */
const windowsNamed = (title) => {
  try {
    return execFileSync("xdotool", ["search", "--name", `^${title}$`], { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch {
    return [];
  }
};

/** The images of a _NET_WM_ICON value: width, height, then width x height ARGB values, one after another. */
const iconImages = (values) => {
  const images = [];
  for (let at = 0; at < values.length; ) {
    const [width, height] = values.slice(at, at + 2);
    images.push({ width, height, argb: values.slice(at + 2, at + 2 + width * height) });
    at += 2 + width * height;
  }
  return images;
};

/** The pixels of an icon file as the window's icon property holds them: one ARGB value a pixel. */
const argbOf = (file) => {
  const { pixels } = decodeRgba(readFileSync(file));
  const argb = [];
  for (let i = 0; i < pixels.length; i += 4) argb.push(((pixels[i + 3] << 24) | (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]) >>> 0);
  return argb;
};

test("the window carries the program's icon at 32, 128 and 256 pixels", async () => {
  await session.waitForXPath(`//button[normalize-space(.)="Se connecter"]`, 30_000);
  await sleep(500); // painted
  writeFileSync("test-results/window-sign-in.png", Buffer.from(await session.screenshot(), "base64"));
  // xprop shows only the start of a long property unless told a length.
  const readIcon = (id) =>
    execFileSync("xprop", ["-id", id, "-len", "16000000", "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"], {
      encoding: "utf8",
      maxBuffer: 64 * 1024 * 1024,
    });
  const icons = windowsNamed("Corvalinde")
    .map(readIcon)
    .filter((text) => /=\s*\d/.test(text));
  assert.ok(icons.length > 0, "a window named Corvalinde has an icon");
  const images = iconImages(icons[0].split("=")[1].split(",").map((value) => Number(value.trim())));
  assert.deepEqual(
    images.map(({ width, height }) => [width, height]),
    [[32, 32], [128, 128], [256, 256]],
  );
  // Each image is the drawing at its own size, not one image scaled.
  const files = ["config/icons/32x32.png", "config/icons/128x128.png", "config/icons/128x128@2x.png"];
  files.forEach((file, i) => assert.deepEqual(images[i].argb, argbOf(file), file));
});

test("a save dialog that names no folder opens in the documents folder with the proposed name", async () => {
  const title = "Enregistrer la sauvegarde";
  const answer = hostCall(session, "plugin:dialog|save", {
    options: { title, defaultPath: "backup-corvalinde-essai.zip", filters: [{ name: "Archive ZIP", extensions: ["zip"] }] },
  });
  let dialog = [];
  for (let waited = 0; dialog.length === 0 && waited < 100; waited += 1) {
    await sleep(200);
    dialog = windowsNamed(title);
  }
  assert.ok(dialog.length > 0, "the save dialog is shown");
  await sleep(1500); // drawn and its folder listed
  execFileSync("import", ["-window", "root", "test-results/window-save-dialog.png"]);
  // Accepting at once saves under the proposed name, where the dialog opened.
  execFileSync("xdotool", ["windowfocus", "--sync", dialog[0], "key", "Return"]);
  const chosen = await answer;
  assert.ok(chosen.ok, chosen.text);
  assert.equal(JSON.parse(chosen.text), join(session.home, "Documents", "backup-corvalinde-essai.zip"));
});
