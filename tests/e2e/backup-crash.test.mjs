// A backup export or restore killed at chosen steps (the harness kills
// itself there: CORVALINDE_HARNESS_CRASH_AT), then the program started again
// on the same folders: the account is wholly as it was or wholly restored,
// no staging folder stays, and an unfinished archive is never taken for one.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { bundleForPage, button, openWithBundle, untilHarnessEnds } from "./pageBundle.mjs";

const USER = "42";
const AFTER_BACKUP = "Après la sauvegarde";
let bundle;
/** The folders of the program under test, and a copy of them as each case starts. */
const home = mkdtempSync(join(tmpdir(), "corvalinde-crash-"));
const pristine = mkdtempSync(join(tmpdir(), "corvalinde-crash-pristine-"));
let root;
let archiveName;

const openOn = (env) => openWithBundle(bundle, home, env);
const sql = (query) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", `${root}/corvalinde-desktop-u${USER}.db`, query], { encoding: "utf8" }).trim();
const staging = () => readdirSync(root).filter((name) => name.startsWith("import-staging-"));

function resetFolders() {
  rmSync(home, { recursive: true, force: true });
  cpSync(pristine, home, { recursive: true });
}

/** Runs `act` on a harness that dies at `crashAt`, then binds the account again on a fresh harness. */
async function crashThenReopen(crashAt, act) {
  resetFolders();
  const crashing = await openOn({ CORVALINDE_HARNESS_CRASH_AT: crashAt });
  try {
    await crashing.page.evaluate((user) => window.backupSection.open(user), USER);
    await act(crashing.page);
    await untilHarnessEnds(crashing, crashAt);
  } finally {
    await crashing.close();
  }
  const again = await openOn();
  await again.page.evaluate((user) => window.backupSection.open(user), USER);
  return again;
}

before(async () => {
  bundle = await bundleForPage("tests/e2e/backupSection.entry.tsx");
  const program = await openOn();
  try {
    root = await program.page.evaluate((user) => window.backupSection.mount(user), USER);
    await button(program.page, "Créer une sauvegarde locale").click();
    await program.page.getByText(/^Sauvegarde créée : /).waitFor({ timeout: 60_000 });
  } finally {
    await program.close();
  }
  [archiveName] = readdirSync(`${root}/exports`);
  sql(`UPDATE projects SET name = '${AFTER_BACKUP}';`);
  rmSync(pristine, { recursive: true, force: true });
  cpSync(home, pristine, { recursive: true });
});

after(() => {
  rmSync(home, { recursive: true, force: true });
  rmSync(pristine, { recursive: true, force: true });
});

// The photos are copied out of the archive by the host into ".partial" files
// renamed in the staging folder; after the commit they move (rename) to the
// account's photos folder.
const movedIntoPlace = () => `"newPath":"${root}/photos/`;
const restoreCases = [
  { crashAt: () => "plugin:fs|append_files 20", when: "while the archive's files are copied out", outcome: "old" },
  { crashAt: () => "plugin:fs|rename 20 .partial", when: "while the copied files are put in the staging folder", outcome: "old" },
  { crashAt: () => "plugin:sql|execute 1 restored_rows_unqueued", when: "inside the transaction", outcome: "old" },
  { crashAt: () => `plugin:fs|rename 1 ${movedIntoPlace()}`, when: "right after the commit", outcome: "restored" },
  { crashAt: () => `plugin:fs|rename 20 ${movedIntoPlace()}`, when: "while the files move into place", outcome: "restored" },
];

for (const { crashAt, when, outcome } of restoreCases) {
  test(`a restore killed ${when} leaves the account wholly ${outcome} after the next start`, { timeout: 300_000 }, async () => {
    const again = await crashThenReopen(crashAt(), async (page) => {
      await button(page, "Importer la dernière sauvegarde locale").click();
      await page.getByRole("dialog", { name: "Importer la dernière sauvegarde locale" }).getByRole("button", { name: "Importer" }).click();
    });
    try {
      assert.deepEqual(staging(), []);
      const photos = sql("SELECT local_uri FROM photos;").split("\n");
      assert.equal(photos.length, 40);
      if (outcome === "old") {
        assert.equal(sql("SELECT name FROM projects;"), AFTER_BACKUP);
        for (const photo of photos) assert.match(photo, /\/photos\/facade-\d+\.jpg$/);
      } else {
        assert.equal(sql("SELECT name FROM projects;"), "Groupe scolaire Jean Moulin");
        for (const photo of photos) {
          assert.ok(photo.startsWith(`${root}/photos/`) && !/facade/.test(photo), photo);
          assert.equal(statSync(photo).size, 512 * 1024);
        }
      }
    } finally {
      await again.close();
    }
  });
}

test("an export killed half-way leaves the earlier archive as it was, and the latest-restore takes it", { timeout: 300_000 }, async () => {
  const archive = () => readFileSync(`${root}/exports/${archiveName}`);
  const before = archive();
  const again = await crashThenReopen("plugin:fs|append_files 2", async (page) => {
    await button(page, "Créer une sauvegarde locale").click();
  });
  try {
    assert.deepEqual(readdirSync(`${root}/exports`).filter((name) => name.startsWith("backup-corvalinde-")), [archiveName]);
    assert.ok(archive().equals(before));
    await button(again.page, "Importer la dernière sauvegarde locale").click();
    await again.page.getByRole("dialog", { name: "Importer la dernière sauvegarde locale" }).getByRole("button", { name: "Importer" }).click();
    await again.page.getByText(`Dernière sauvegarde importée : ${archiveName}`).or(again.page.getByRole("alert")).waitFor({ timeout: 100_000 });
    assert.equal(await again.page.getByRole("alert").count(), 0, String(await again.page.getByRole("alert").allTextContents()));
  } finally {
    await again.close();
  }
});
