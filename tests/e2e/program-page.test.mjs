// The program's page from the harness in Chromium: it renders, it reaches the
// real host through the bridge, and the security policy holds.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, test } from "node:test";

import { openProgram } from "./chromium.mjs";

let program;
before(async () => {
  program = await openProgram("/projects/x");
});
after(async () => {
  await program?.close();
});

test("the page renders on a route path and carries the bridge", async () => {
  const { page } = program;
  await page.getByRole("heading", { name: "Corvalinde" }).waitFor();
  assert.equal(await page.evaluate(() => typeof window.__CORVALINDE_BRIDGE__), "object");
  mkdirSync("test-results", { recursive: true });
  await page.screenshot({ path: "test-results/program-page.png" });
});

test("a call through the bridge comes back with the host's answer", async () => {
  const answer = await program.page.evaluate(async () => {
    const bridge = window.__CORVALINDE_BRIDGE__;
    const r = await fetch(bridge.endpoint + "nope", { method: "POST", headers: bridge.headers, body: "{}" });
    return `${r.status} ${await r.text()}`;
  });
  assert.equal(answer, "400 Command nope not found");
});

test("an inline script is refused by the policy", async () => {
  const ran = await program.page.evaluate(() => {
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.body.appendChild(s);
    return window.__inlineRan === true;
  });
  assert.equal(ran, false);
});
