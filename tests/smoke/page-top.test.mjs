// Where a page opens in the real window (WebKitGTK): signed in, the diagnostic
// page scrolled down, then "Paramètres" in the sidebar: the settings open at
// the top of the content area, not where the diagnostic was left.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { leaveStoredSignIn, startCloudWithProject, until } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

let cloud;
let session;
before(async () => {
  ({ cloud } = await startCloudWithProject());
  await leaveStoredSignIn(cloud.url);
  session = await startProgramSession();
});
after(async () => {
  await session?.close();
  await cloud?.close();
});

const sidebarLink = (label) => `//nav[@aria-label="Navigation principale"]//a[normalize-space(.)="${label}"]`;
const scrolled = () => session.execute(`return { content: document.querySelector(".app-content").scrollTop, window: window.scrollY };`);

test("a page reached from a scrolled page opens at its top", async () => {
  // At its smallest the window makes the diagnostic page longer than the content area.
  await session.setRect({ width: 960, height: 600 });
  await session.clickXPath(sidebarLink("Paramètres"));
  await session.clickXPath(`//main//a[normalize-space(.)="Diagnostic"]`);
  await session.waitForXPath(`//h2[normalize-space(.)="Diagnostic de configuration"]`, 30_000);
  // Scrolled to its end, as the user's wheel does, once the page has its full length.
  const left = await until("the diagnostic scrolled down", async () => {
    const content = await session.execute(`const c = document.querySelector(".app-content"); c.scrollTop = c.scrollHeight; return c.scrollTop;`);
    return content;
  });
  assert.ok(left > 0);

  await session.clickXPath(sidebarLink("Paramètres"));
  await session.waitForXPath(`//main//a[normalize-space(.)="Diagnostic"]`);
  assert.deepEqual(await scrolled(), { content: 0, window: 0 });
  // Longer than the content area: the browser has not clamped its position to the top by itself.
  const overflow = await session.execute(`const c = document.querySelector(".app-content"); return c.scrollHeight - c.clientHeight;`);
  assert.ok(overflow > 0, `the settings are longer than the content area (${overflow})`);
});
