// The account road in the real window: a start with a stored refresh token
// signs the user in again and binds the user's database (created at its last
// version the first time, reopened up to date the next), and a start without
// network deletes the token. The fake cloud answers on the development port.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { hostCall, leaveStoredSignIn, schemaVersion, until } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

let cloud;
let control;
let userId;
const home = mkdtempSync(join(tmpdir(), "corvalinde-signed-in-"));
const relativeDb = () => `accounts/u${userId}/corvalinde-desktop-u${userId}.db`;
const dbFile = () => join(home, "data/fr.corvalinde.desktop", relativeDb());

before(async () => {
  cloud = await startDevelopmentCloud({ demo: true });
  control = fakeCloudControl(cloud.url);
  userId = (await control.accounts())[0].id;
});
after(async () => {
  await cloud?.close();
  rmSync(home, { recursive: true, force: true });
});

async function storedRefresh(session) {
  const answer = await hostCall(session, "keyring_get_refresh");
  assert.ok(answer.ok, answer.text);
  return JSON.parse(answer.text);
}

/** The version of the user's database once its file exists (the test's own connection must not create it). */
const versionOfUserDb = async (session) => (existsSync(dbFile()) ? schemaVersion(session, relativeDb()) : 0);

const meCalls = async () => (await control.requests("/api/me")).filter((r) => r.status === 200).length;

test("a stored sign-in is restored at start-up and binds the user's database", async () => {
  await leaveStoredSignIn(cloud.url);
  // The earlier run may have found and refused a token that another suite left in the shared credential store.
  const refreshesBefore = (await control.requests("/api/auth/refresh")).length;

  const first = await startProgramSession({ home });
  try {
    assert.equal(await until("the account database at its last version", async () => (await versionOfUserDb(first)) === 45 && 45), 45);
    assert.equal(await meCalls(), 1);
    assert.equal((await control.requests("/api/auth/refresh")).slice(refreshesBefore).map((r) => r.status).join(), "200");
    assert.notEqual(await storedRefresh(first), null);
  } finally {
    await first.close();
  }

  const second = await startProgramSession({ home });
  try {
    await until("the user read again", async () => (await meCalls()) === 2);
    // Read until the start-up's own repair connection lets go of the file.
    assert.equal(await until("the account database read", async () => (await versionOfUserDb(second)) === 45 && 45), 45);
  } finally {
    await second.close();
  }
});

test("a start without network deletes the stored token", async () => {
  await cloud.close();
  cloud = null;
  const offline = await startProgramSession({ home });
  try {
    assert.equal(await until("the stored token deleted", async () => (await storedRefresh(offline)) === null && "deleted"), "deleted");
  } finally {
    await offline.close();
  }
});
