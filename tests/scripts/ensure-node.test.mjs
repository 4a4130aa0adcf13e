// scripts/ensure-node against Node versions it must accept or replace. Each
// case runs a copy of the script in a scratch project, with a `node` that
// reports the version under test and an `npm` that cannot reach the
// registry, so nothing is downloaded: a version too old must stop the setup
// with one line that says so.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const scratch = mkdtempSync(join(tmpdir(), "corvalinde-ensure-node-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

function runWithNode(version) {
  const project = join(scratch, version);
  const bin = join(project, "fake-bin");
  mkdirSync(join(project, "scripts"), { recursive: true });
  mkdirSync(bin);
  for (const file of ["scripts/ensure-node", "scripts/node-path.sh", "package.json"]) copyFileSync(join(root, file), join(project, file));
  writeFileSync(join(bin, "node"), `#!/bin/sh\n[ "$1" = "--version" ] && { echo v${version}; exit 0; }\nexec "${process.execPath}" "$@"\n`);
  writeFileSync(join(bin, "npm"), "#!/bin/sh\necho 'npm error network request failed' >&2\nexit 1\n");
  chmodSync(join(bin, "node"), 0o755);
  chmodSync(join(bin, "npm"), 0o755);
  return spawnSync("bash", [join(project, "scripts/ensure-node")], {
    encoding: "utf8",
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
  });
}

for (const version of ["20.19.0", "20.20.2", "22.13.0", "24.0.0", "26.1.0"]) {
  test(`Node ${version} is accepted as it is`, () => {
    const run = runWithNode(version);
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout + run.stderr, "");
  });
}

for (const version of ["18.20.4", "20.18.3", "21.7.3", "22.12.0", "23.11.1"]) {
  test(`Node ${version} is too old: a newer one is sought, else the setup stops with one clear line`, () => {
    const run = runWithNode(version);
    assert.equal(run.status, 1);
    assert.match(run.stdout, new RegExp(`Node ${version.replace(/\./g, "\\.")} is too old for the build tools`));
    const lines = run.stderr.trim().split("\n");
    assert.equal(lines.length, 1);
    assert.match(lines[0], /^setup: could not fetch node-linux-(x64|arm64)@[\d.]+ from the npm registry \(npm error network request failed\); install Node .* by hand\.$/);
  });
}
