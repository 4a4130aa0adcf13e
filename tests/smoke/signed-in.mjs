// What the real-window suites need to start the program signed in: a
// refresh token in the credential store, as an earlier run leaves it, and
// host calls made from the page.
import { setTimeout as sleep } from "node:timers/promises";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { startProgramSession } from "./webdriver.mjs";

/** Calls a host command from the page, as the page's own code does; gives {ok, text}. */
export function hostCall(session, command, args = {}) {
  return session.executeAsync(
    `const [command, args, done] = arguments;
     fetch("ipc://localhost/" + encodeURIComponent(command), { method: "POST", body: JSON.stringify(args) })
       .then(async (r) => done({ ok: r.ok, text: await r.text() }), (e) => done({ ok: false, text: String(e) }));`,
    [command, args],
  );
}

/**
 * Signs the demo account in at the cloud and leaves its refresh token in the
 * credential store, through a run of the program in a throw-away folder
 * that is left to end its own start-up (which finds no token: the sign-in
 * page shows) first.
 */
export async function leaveStoredSignIn(cloudUrl) {
  const earlier = await startProgramSession();
  try {
    await earlier.waitForFirstScreen();
    const session = await fetch(`${cloudUrl}/api/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Client-Platform": "desktop" },
      body: JSON.stringify({ email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password, client_platform: "desktop", device_label: "PC précédent" }),
    }).then((r) => r.json());
    const stored = await hostCall(earlier, "keyring_set_refresh", { value: session.refresh });
    if (!stored.ok) throw new Error(`keyring_set_refresh: ${stored.text}`);
  } finally {
    await earlier.close();
  }
}

/** The project that the demo organisation holds in the cloud before the program first synchronises. */
export const CLOUD_PROJECT = { localId: "chantier-du-bureau", name: "Chantier du bureau", city: "Lyon", status: "active" };

/** Starts the cloud stand-in on the development port with the demo account and its organisation's project; gives {cloud, control}. */
export async function startCloudWithProject() {
  const cloud = await startDevelopmentCloud({ demo: true });
  const control = fakeCloudControl(cloud.url);
  await control.seedSyncRecords("project", [{ ...CLOUD_PROJECT, updatedAt: "2026-06-01T08:00:00.000Z" }], DEMO_ACCOUNT.organization_id);
  return { cloud, control };
}

/** Polls `check` every 100 ms until it gives a true value, which it resolves with; rejects after `timeoutMs`. */
export async function until(what, check, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The schema version of a database under the data folder, read on a connection of the caller's own; 0 when unreadable. */
export async function schemaVersion(session, relativeDb) {
  const db = `sqlite:./${relativeDb}`;
  await hostCall(session, "plugin:sql|load", { db });
  const rows = await hostCall(session, "plugin:sql|select", { db, query: "SELECT MAX(version) AS v FROM schema_migrations", values: [] });
  await hostCall(session, "plugin:sql|close", { db });
  return rows.ok ? JSON.parse(rows.text)[0].v : 0;
}
