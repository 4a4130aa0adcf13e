// The real window reloaded while the start-up's token refresh is on its way
// (the cloud holds it): the rotated refresh token is kept, so the reloaded
// page and the next start both restore the sign-in.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { leaveStoredSignIn, until } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

let cloud;
let control;
const home = mkdtempSync(join(tmpdir(), "corvalinde-refresh-reload-"));

before(async () => {
  cloud = await startDevelopmentCloud({ demo: true });
  control = fakeCloudControl(cloud.url);
});
after(async () => {
  await cloud?.close();
  rmSync(home, { recursive: true, force: true });
});

/** True when the first screen the session shows is the signed-in frame, false for the sign-in page. */
async function signedIn(session) {
  await session.waitForFirstScreen();
  return session.execute(`return document.querySelector('nav[aria-label="Navigation principale"]') !== null;`);
}

test("a reload during the start-up's refresh keeps the sign-in, now and at the next start", async () => {
  await leaveStoredSignIn(cloud.url);
  const refreshesBefore = (await control.requests("/api/auth/refresh")).length;
  await control.addFault({ kind: "delay", path: "/api/auth/refresh", method: "POST", delayMs: 1500, times: 2 });

  const session = await startProgramSession({ home });
  try {
    await until("the start-up's refresh at the cloud", async () => (await control.faults())[0]?.remaining === 1);
    await session.execute("location.reload(); return true;");
    await until("the reloaded page", async () => (await session.execute(`return performance.getEntriesByType("navigation")[0]?.type ?? null;`)) === "reload");
    assert.equal(await signedIn(session), true, "the reloaded page restores the sign-in");
  } finally {
    await session.close();
  }

  const restarted = await startProgramSession({ home });
  try {
    assert.equal(await signedIn(restarted), true, "the next start restores the sign-in");
  } finally {
    await restarted.close();
  }
  const statuses = (await control.requests("/api/auth/refresh")).slice(refreshesBefore).map((request) => request.status);
  assert.deepEqual(statuses, [200, 200, 200]);
});
