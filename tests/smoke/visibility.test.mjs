// The real window tells the page when it is minimised: the automatic
// synchronisation reads document.visibilityState to know whether the
// program is in the background.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startProgramSession } from "./webdriver.mjs";

let session;
before(async () => {
  session = await startProgramSession();
});
after(async () => {
  await session?.close();
});

/**
 * The visibility state once it equals `expected` and its change event has
 * come (the event follows the state), or what was seen after 5 s, with the
 * changes seen.
 */
const visibilityBecomes = (expected) =>
  session.executeAsync(
    `const [expected, done] = arguments;
    const until = Date.now() + 5000;
    const changes = window.__visibilityChanges;
    const settled = () => document.visibilityState === expected && (changes === undefined || changes.at(-1) === expected);
    const poll = () => settled() || Date.now() > until
      ? done(document.visibilityState + " " + JSON.stringify(window.__visibilityChanges)) : setTimeout(poll, 50);
    poll();`,
    [expected],
  );

test("minimising the window hides the page, and restoring it shows the page again", async () => {
  assert.equal(await visibilityBecomes("visible"), "visible undefined");
  await session.execute("window.__visibilityChanges = []; document.addEventListener('visibilitychange', () => window.__visibilityChanges.push(document.visibilityState)); return true;");
  await session.minimize();
  assert.equal(await visibilityBecomes("hidden"), 'hidden ["hidden"]');
  await session.setRect({ width: 1280, height: 800 });
  assert.equal(await visibilityBecomes("visible"), 'visible ["hidden","visible"]');
});
