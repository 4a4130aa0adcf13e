// Smoke run of the real program window under Xvfb.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { startProgramSession } from "./webdriver.mjs";

let session;
before(async () => {
  session = await startProgramSession();
});
after(async () => {
  await session?.close();
});

/** The path of the page once the program shows its first screen (signed out here: the sign-in page). */
const pathOnceShown = async () => {
  await session.waitForFirstScreen();
  return new URL(await session.url()).pathname;
};

test("the window is titled Corvalinde, 1280 x 800, and shows the sign-in page", async () => {
  assert.equal(await session.title(), "Corvalinde");
  const rect = await session.rect();
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 800);
  assert.equal(await pathOnceShown(), "/login");
  await session.waitForXPath(`//h1[normalize-space(.)="Corvalinde"]`);
  mkdirSync("test-results", { recursive: true });
  writeFileSync("test-results/window.png", Buffer.from(await session.screenshot(), "base64"));
});

test("the window refuses to shrink below 960 x 600", async () => {
  const rect = await session.setRect({ width: 500, height: 400 });
  assert.equal(rect.width, 960);
  assert.equal(rect.height, 600);
  await session.setRect({ width: 1280, height: 800 });
});

test("a page call through ipc:// comes back", async () => {
  const answer = await session.executeAsync(`
    const done = arguments[0];
    fetch("ipc://localhost/nope", { method: "POST", body: "{}" })
      .then(async (r) => done(r.status + " " + await r.text()), (e) => done("failed " + e));`);
  assert.equal(answer, "400 Command nope not found");
});

test("the main page carries the completed policy and refuses inline scripts", async () => {
  const policy = await session.executeAsync(`
    const done = arguments[0];
    fetch("app://localhost/").then((r) => done(r.headers.get("Content-Security-Policy")), (e) => done("failed " + e));`);
  assert.match(policy, /^default-src 'self'; connect-src 'self' /);
  assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]+=*'/);
  const ran = await session.execute(`
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.body.appendChild(s);
    return window.__inlineRan === true;`);
  assert.equal(ran, false);
});

test("a route path serves the main page, whose guard asks a signed-out user to sign in; navigation away from app:// is refused", async () => {
  await session.navigate("app://localhost/projects/x");
  assert.equal(await pathOnceShown(), "/login");
  await session.execute(`location.href = "https://example.com/";`);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await session.url(), "app://localhost/login");
});
