// A page reload while the start-up's token refresh is on its way, in
// Chromium on the harness and the fake cloud. The cloud rotates refresh
// tokens: once it has answered, only the new token works, so the new one
// must be kept even though the page that asked is gone.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { harnessControl } from "../harness/harness.mjs";
import { openProgram } from "./chromium.mjs";

const REFRESH_TOKEN_ENTRY = { service: "fr.corvalinde.desktop.auth", user: "refresh_token" };
const REFRESH_DELAY_MS = 1500;

let cloud;
let control;
let program;
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
  control = fakeCloudControl(cloud.url);
  program = await openProgram("/");
});
after(async () => {
  await program?.close();
  await cloud?.close();
});

/** Signs the demo account in at the cloud and stores its refresh token, as an earlier run would have. */
async function storeSignedInSession() {
  const answer = await fetch(`${cloud.url}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Client-Platform": "desktop" },
    body: JSON.stringify({ email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password, client_platform: "desktop", device_label: "PC test" }),
  });
  assert.equal(answer.status, 200);
  const { refresh } = await answer.json();
  await harnessControl(program.harness, "credentials.set", { ...REFRESH_TOKEN_ENTRY, value: refresh });
}

/** Resolves once `count` refresh requests have reached the cloud (each takes one use of the delay). */
async function refreshesArrived(count, total) {
  for (;;) {
    const faults = await control.faults();
    const left = faults.reduce((sum, fault) => sum + fault.remaining, 0);
    if (total - left >= count) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** "home" or "sign-in", whichever the started page ends on. */
async function startedOn(page) {
  const home = page.getByRole("heading", { level: 2, name: "Bonjour, Camille Demo" });
  const signIn = page.getByRole("button", { name: "Se connecter", exact: true });
  await home.or(signIn).first().waitFor({ timeout: 20_000 });
  return (await home.isVisible()) ? "home" : "sign-in";
}

test("a reload during the start-up's refresh keeps the user signed in, now and at the next start", async () => {
  const { page, harness } = program;
  await page.getByRole("button", { name: "Se connecter", exact: true }).waitFor();
  await storeSignedInSession();
  // Both pages' refreshes are held by the cloud, so the first is still on its
  // way when the page reloads.
  await control.addFault({ kind: "delay", path: "/api/auth/refresh", method: "POST", delayMs: REFRESH_DELAY_MS, times: 2 });

  await page.goto(harness.url + "/");
  await refreshesArrived(1, 2);
  await page.reload();
  assert.equal(await startedOn(page), "home", "the reloaded page restores the sign-in");

  await page.goto(harness.url + "/");
  assert.equal(await startedOn(page), "home", "the next start restores the sign-in");
  // Each exchange sent the token the one before it stored: none was refused.
  const refreshes = await control.requests("/api/auth/refresh");
  assert.deepEqual(refreshes.map((request) => request.status), [200, 200, 200]);
  assert.equal(typeof (await harnessControl(harness, "credentials.get", REFRESH_TOKEN_ENTRY)), "string");
});
