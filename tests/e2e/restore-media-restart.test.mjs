// The files that the synchronisation after a restore brings from the cloud
// still arrive when the program is killed on the way (the harness kills
// itself at a chosen request: CORVALINDE_HARNESS_CRASH_AT): started again on
// the same folders, the automatic synchronisation of the new session fetches
// every file that the cloud holds ready, none is left blocked, and the
// synchronisation card reads up to date with no file missing. Screenshot:
// test-results/restore-media-restart-card.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { bundleForPage, button, openWithBundle, untilHarnessEnds } from "./pageBundle.mjs";

const USER = "42";
const BACKED_UP_PHOTOS = 2;
const LATER_PHOTOS = 12;
const home = mkdtempSync(join(tmpdir(), "corvalinde-restore-media-"));
let bundle;
let cloud;
let root;

const openOn = (env) => openWithBundle(bundle, home, env);
const sync = (page) => page.evaluate(({ email, password }) => window.backupSection.sync(email, password), DEMO_ACCOUNT);
const startSession = (page) => page.evaluate(({ email, password }) => window.backupSection.startSession(email, password), DEMO_ACCOUNT);
const rows = (query) => JSON.parse(execFileSync("sqlite3", ["-cmd", ".timeout 5000", "-json", `${root}/corvalinde-desktop-u${USER}.db`, query], { encoding: "utf8" }).trim() || "[]");
/** The photos whose row names no file on disk. */
const photosWithoutFile = () => rows("SELECT id, local_uri FROM photos;").filter((photo) => !photo.local_uri || !existsSync(photo.local_uri));

before(async () => {
  process.env.VITE_CORVALINDE_CLOUD = "development";
  bundle = await bundleForPage("tests/e2e/backupSection.entry.tsx");
  cloud = await startFakeCloud({ port: 8000, demo: true });
});

after(async () => {
  await cloud?.close();
  rmSync(home, { recursive: true, force: true });
});

test("files the cloud holds ready arrive with the automatic synchronisation after a restart that cut the restore's synchronisation short", { timeout: 300_000 }, async () => {
  // A backup with two photos; photos taken afterwards reach the cloud.
  const first = await openOn();
  try {
    root = await first.page.evaluate(({ user, photos }) => window.backupSection.mount(user, photos), { user: USER, photos: BACKED_UP_PHOTOS });
    await startSession(first.page);
    assert.deepEqual(await sync(first.page), { ok: true });
    await button(first.page, "Créer une sauvegarde locale").click();
    await first.page.getByText(/^Sauvegarde créée : /).waitFor({ timeout: 60_000 });
    await first.page.evaluate((count) => window.backupSection.addPhotos(count), LATER_PHOTOS);
    assert.deepEqual(await sync(first.page), { ok: true });
  } finally {
    await first.close();
  }
  assert.equal((await fakeCloudControl(cloud.url).mediaFiles()).length, BACKED_UP_PHOTOS + LATER_PHOTOS);

  // The restore brings back the two; the synchronisation that follows it
  // pulls the later photos' rows and queues the restored ones, and the
  // program dies as it asks the cloud for its list of files.
  const crashAt = "plugin:http|fetch 1 /api/media/manifest";
  const crashing = await openOn({ CORVALINDE_HARNESS_CRASH_AT: crashAt });
  try {
    await crashing.page.evaluate((user) => window.backupSection.open(user), USER);
    await startSession(crashing.page);
    await button(crashing.page, "Importer la dernière sauvegarde locale").click();
    await crashing.page.getByRole("dialog", { name: "Importer la dernière sauvegarde locale" }).getByRole("button", { name: "Importer" }).click();
    await untilHarnessEnds(crashing, crashAt);
  } finally {
    await crashing.close();
  }
  assert.equal(photosWithoutFile().length, LATER_PHOTOS);
  assert.deepEqual(rows("SELECT key FROM sync_state WHERE key = 'last_sync_ok_at';"), []);

  // Started again: the session's automatic synchronisation, nothing pressed.
  const again = await openOn();
  try {
    await again.page.evaluate((user) => window.backupSection.open(user), USER);
    await again.page.evaluate(({ email, password }) => window.backupSection.showSyncCard(email, password), DEMO_ACCOUNT);
    for (const deadline = Date.now() + 60_000; photosWithoutFile().length > 0 && Date.now() < deadline; ) await sleep(500);
    assert.deepEqual(photosWithoutFile(), []);
    const card = again.page.getByRole("region", { name: "Synchronisation" });
    await card.getByText("À jour", { exact: true }).waitFor({ timeout: 60_000 });
    mkdirSync("test-results", { recursive: true });
    await again.page.screenshot({ path: "test-results/restore-media-restart-card.png", fullPage: true });
    const states = rows("SELECT status, binary_state, last_error_code FROM media_sync_state WHERE kind = 'photo';");
    assert.equal(states.length, BACKED_UP_PHOTOS + LATER_PHOTOS);
    assert.deepEqual(states.filter((state) => state.status !== "success"), []);
  } finally {
    await again.close();
  }
});
