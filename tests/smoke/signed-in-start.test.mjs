// The account road in the real window: a start with a stored refresh token
// signs the user in again and binds the user's database (created at its last
// version the first time, reopened up to date the next), and a start without
// network deletes the token. The fake cloud answers on the development port.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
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

/** Calls a host command from the page, as the page's own code does; gives {ok, text}. */
function hostCall(session, command, args = {}) {
  return session.executeAsync(
    `const [command, args, done] = arguments;
     fetch("ipc://localhost/" + encodeURIComponent(command), { method: "POST", body: JSON.stringify(args) })
       .then(async (r) => done({ ok: r.ok, text: await r.text() }), (e) => done({ ok: false, text: String(e) }));`,
    [command, args],
  );
}

async function storedRefresh(session) {
  const answer = await hostCall(session, "keyring_get_refresh");
  assert.ok(answer.ok, answer.text);
  return JSON.parse(answer.text);
}

async function until(what, check, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The schema version of the user's database, read on a connection of the test's own once the file exists. */
async function schemaVersion(session) {
  if (!existsSync(dbFile())) return 0;
  const db = `sqlite:./${relativeDb()}`;
  await hostCall(session, "plugin:sql|load", { db });
  const rows = await hostCall(session, "plugin:sql|select", { db, query: "SELECT MAX(version) AS v FROM schema_migrations", values: [] });
  await hostCall(session, "plugin:sql|close", { db });
  return rows.ok ? JSON.parse(rows.text)[0].v : 0;
}

const meCalls = async () => (await control.requests("/api/me")).filter((r) => r.status === 200).length;

test("a stored sign-in is restored at start-up and binds the user's database", async () => {
  // An earlier run left a refresh token in the credential store.
  const earlier = await startProgramSession();
  try {
    await sleep(3000);  // this run's own start-up finds no token and ends
    const login = await fetch(`${cloud.url}/api/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Client-Platform": "desktop" },
      body: JSON.stringify({ email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password, client_platform: "desktop", device_label: "PC précédent" }),
    }).then((r) => r.json());
    const stored = await hostCall(earlier, "keyring_set_refresh", { value: login.refresh });
    assert.ok(stored.ok, stored.text);
  } finally {
    await earlier.close();
  }
  assert.deepEqual(await control.requests("/api/auth/refresh"), []);

  const first = await startProgramSession({ home });
  try {
    assert.equal(await until("the account database at its last version", async () => (await schemaVersion(first)) === 45 && 45), 45);
    assert.equal(await meCalls(), 1);
    assert.equal((await control.requests("/api/auth/refresh")).map((r) => r.status).join(), "200");
    assert.notEqual(await storedRefresh(first), null);
  } finally {
    await first.close();
  }

  const second = await startProgramSession({ home });
  try {
    await until("the user read again", async () => (await meCalls()) === 2);
    assert.equal(await schemaVersion(second), 45);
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
