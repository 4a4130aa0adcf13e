// The window's first screen, in Chromium on the harness and the fake cloud:
// the stored sign-in is looked up once, by the page's first script, and the
// main module takes that lookup; while a stored sign-in is restored, the
// loading screen shows its spinner still, drawing no frame, until the home
// page replaces it.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { harnessControl } from "../harness/harness.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";

const REFRESH_TOKEN_ENTRY = { service: "fr.corvalinde.desktop.auth", user: "refresh_token" };

let program;
let control;
before(async () => {
  program = await openProgramOnDemoCloud("/");
  control = fakeCloudControl(program.cloud.url);
});
after(() => program?.close());

/** The host commands the page calls from now on, in order. */
function recordHostCalls(page) {
  const calls = [];
  const record = (request) => {
    const command = /\/ipc\/(.+)$/.exec(new URL(request.url()).pathname);
    if (command) calls.push(decodeURIComponent(command[1]));
  };
  page.on("request", record);
  return { calls, stop: () => page.off("request", record) };
}

test("a signed-out start asks the credential store once, before anything else, and shows the sign-in form", async () => {
  const { page, harness } = program;
  const form = page.getByRole("button", { name: "Se connecter", exact: true });
  // The first opening has ended its own start before this one is recorded.
  await form.waitFor();
  const host = recordHostCalls(page);
  await page.goto(harness.url + "/");
  await form.waitFor();
  host.stop();
  assert.equal(new URL(page.url()).pathname, "/login");
  // The lookup's own calls come first: the credential store and, alongside, the older vault's folder.
  assert.deepEqual(host.calls.slice(0, 2).sort(), ["keyring_get_refresh", "plugin:path|resolve_directory"]);
  assert.deepEqual(
    host.calls.filter((command) => command === "keyring_get_refresh"),
    ["keyring_get_refresh"],
  );
});

test("while a stored sign-in is restored the loading screen runs no endless animation; the home page follows", async () => {
  const { page, harness } = program;
  const answer = await fetch(`${program.cloud.url}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Client-Platform": "desktop" },
    body: JSON.stringify({ email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password, client_platform: "desktop", device_label: "PC test" }),
  });
  await harnessControl(harness, "credentials.set", { ...REFRESH_TOKEN_ENTRY, value: (await answer.json()).refresh });
  await control.addFault({ kind: "delay", path: "/api/auth/refresh", method: "POST", delayMs: 2000, times: 1 });

  await page.goto(harness.url + "/");
  const loading = page.getByRole("status").filter({ hasText: "Chargement…" });
  await loading.waitFor();
  // Past the half second after which the spinner shows.
  await page.waitForTimeout(800);
  const screen = await page.evaluate(() => ({
    spinnerOpacity: getComputedStyle(document.querySelector(".cv-spinner")).opacity,
    endless: document.getAnimations().filter((animation) => animation.effect.getTiming().iterations === Infinity).length,
  }));
  assert.equal(await loading.isVisible(), true, "still restoring");
  assert.deepEqual(screen, { spinnerOpacity: "1", endless: 0 });

  await page.getByRole("heading", { level: 2, name: "Bonjour, Camille Demo" }).waitFor({ timeout: 20_000 });
});
