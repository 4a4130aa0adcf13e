// scripts/install-desktop-entry in a scratch copy of the project whose folder
// name holds a blank, quotes and "$": the icons land in the user's theme
// folders at their sizes, and GIO reads the entry and starts its program (a
// stand-in of scripts/run that leaves a mark) from the exact path.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const scratch = mkdtempSync(join(tmpdir(), "corvalinde-desktop-entry-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** Width and height of a PNG, from its header. */
const pngSize = (path) => {
  const bytes = readFileSync(path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

test("installs the icons and an entry that GIO starts from a path with blanks, quotes and $", async () => {
  const project = join(scratch, `Mes "chantiers" $HOME`);
  const data = join(scratch, "data");
  const mark = join(scratch, "started");
  mkdirSync(join(project, "scripts"), { recursive: true });
  mkdirSync(join(project, "config/icons"), { recursive: true });
  copyFileSync(join(root, "scripts/install-desktop-entry"), join(project, "scripts/install-desktop-entry"));
  for (const icon of readdirSync(join(root, "config/icons"))) copyFileSync(join(root, "config/icons", icon), join(project, "config/icons", icon));
  writeFileSync(join(project, "scripts/run"), `#!/bin/sh\ntouch '${mark}'\n`);
  chmodSync(join(project, "scripts/run"), 0o755);

  const env = { ...process.env, XDG_DATA_HOME: data, HOME: scratch };
  const install = spawnSync("bash", [join(project, "scripts/install-desktop-entry")], { encoding: "utf8", env });
  assert.equal(install.status, 0, install.stderr);

  for (const [size, expected] of [["32x32", [32, 32]], ["128x128", [128, 128]], ["256x256", [256, 256]]]) {
    assert.deepEqual(pngSize(join(data, `icons/hicolor/${size}/apps/fr.corvalinde.desktop.png`)), expected, size);
  }
  const entry = join(data, "applications/fr.corvalinde.desktop.desktop");
  const text = readFileSync(entry, "utf8");
  for (const line of ["[Desktop Entry]", "Type=Application", "Name=Corvalinde", "Icon=fr.corvalinde.desktop", "Terminal=false"]) {
    assert.ok(text.split("\n").includes(line), line);
  }

  const launched = spawnSync("gio", ["launch", entry], { encoding: "utf8", env });
  assert.equal(launched.status, 0, launched.stderr);
  const deadline = Date.now() + 10_000;
  while (!existsSync(mark) && Date.now() < deadline) await new Promise((done) => setTimeout(done, 50));
  assert.ok(existsSync(mark), "the entry started the program at its exact path");
});
