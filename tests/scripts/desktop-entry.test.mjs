// scripts/install-desktop-entry in a scratch copy of the project whose folder
// name holds a blank, quotes and "$": the icons land in the user's theme
// folders at their sizes, and GIO reads the entry and starts its program (a
// stand-in of scripts/run that leaves a mark) from the exact path. scripts/run
// gives a user without the entry their own, also when the set-up is current.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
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

test("scripts/run installs the entry and icons for a user who has none, without setting up again", () => {
  const project = join(scratch, "projet");
  const write = (path, text, mode = 0o644) => {
    mkdirSync(dirname(join(project, path)), { recursive: true });
    writeFileSync(join(project, path), text);
    chmodSync(join(project, path), mode);
  };
  for (const script of ["run", "install-desktop-entry", "node-path.sh"]) write(`scripts/${script}`, readFileSync(join(root, "scripts", script)), 0o755);
  for (const icon of readdirSync(join(root, "config/icons"))) write(`config/icons/${icon}`, readFileSync(join(root, "config/icons", icon)));
  // Stand-ins: the set-up must not run; building and the program do nothing.
  write("scripts/setup", `#!/bin/sh\ntouch '${join(scratch, "setup-ran")}'\nexit 1\n`, 0o755);
  write("scripts/build", "#!/bin/sh\n", 0o755);
  write("build/corvalinde", "#!/bin/sh\n", 0o755);
  write("tests/fake-cloud/server.mjs", "");
  write("package-lock.json", "{}");
  mkdirSync(join(project, "node_modules"));
  write(".tools/setup.stamp", "");
  const later = new Date(Date.now() + 60_000);
  utimesSync(join(project, ".tools/setup.stamp"), later, later);

  const home = join(scratch, "second-user");
  mkdirSync(home);
  const env = { ...process.env, HOME: home };
  delete env.XDG_DATA_HOME;
  const run = () => spawnSync("bash", [join(project, "scripts/run")], { encoding: "utf8", env });
  const first = run();
  assert.equal(first.status, 0, first.stderr);
  assert.ok(!existsSync(join(scratch, "setup-ran")), "the current set-up was not run again");
  const entry = join(home, ".local/share/applications/fr.corvalinde.desktop.desktop");
  assert.ok(readFileSync(entry, "utf8").includes(`Exec="${join(project, "scripts/run")}"`));
  const icon = join(home, ".local/share/icons/hicolor/128x128/apps/fr.corvalinde.desktop.png");
  assert.ok(readFileSync(icon).equals(readFileSync(join(root, "config/icons/128x128.png"))));

  // Present and current: left as it is.
  writeFileSync(entry, "kept");
  assert.equal(run().status, 0);
  assert.equal(readFileSync(entry, "utf8"), "kept");
});
