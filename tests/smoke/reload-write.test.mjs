// The real window reloaded while a meeting is being created, again and
// again: the reload lands before, inside or after the creation's
// transaction. Each reloaded page must bind the database and show the form
// again (a transaction left open by the old page would keep the write lock
// and show "Base locale indisponible. database is locked"); afterwards every
// meeting exists whole, with all its carried observations, or not at all.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { bundleForPage } from "../e2e/pageBundle.mjs";
import { hostCall, leaveStoredSignIn, until } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

// Each reload costs about a second (the page restores the sign-in and binds
// the database again); before the host released what a reloaded page left
// open, the first reload inside the transaction locked the database.
const RELOADS = Number(process.env.CORVALINDE_RELOADS ?? 100);
const CARRIED = 12;

let cloud;
let session;
let userId;
let bundle;
const home = mkdtempSync(join(tmpdir(), "corvalinde-reload-write-"));

before(async () => {
  cloud = await startDevelopmentCloud({ demo: true });
  userId = String((await fakeCloudControl(cloud.url).accounts())[0].id);
  bundle = await bundleForPage("tests/smoke/reloadWrite.entry.ts");
  await leaveStoredSignIn(cloud.url);
  session = await startProgramSession({ home });
  await session.setTimeouts({ script: 60_000 });
});
after(async () => {
  await session?.close();
  await cloud?.close();
  rmSync(home, { recursive: true, force: true });
});

const CREATE = `//button[normalize-space()="Créer la réunion"]`;
const BANNER = `//*[@role="alert"][contains(., "Base locale indisponible")]`;

/** Runs `script` in the page; null while the page is being replaced. */
async function inPage(script, args = []) {
  try {
    return await session.execute(script, args);
  } catch {
    return null;
  }
}

/** Shows the new-meeting form (moving inside the page when the reload left another route); gives what the page shows. */
async function newMeetingForm(path) {
  return until(
    "the new-meeting form or the database banner",
    () =>
      inPage(
        `const [path, create, banner] = arguments;
         const find = (x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
         if (find(banner)) return "banner: " + find(banner).textContent;
         if (!document.querySelector('nav[aria-label="Navigation principale"]')) return null;
         if (location.pathname !== path) {
           history.pushState(null, "", path);
           dispatchEvent(new PopStateEvent("popstate"));
           return null;
         }
         const button = find(create);
         return button && !button.disabled ? "form" : null;`,
        [path, CREATE, BANNER],
      ),
    30_000,
  );
}

test("a meeting created and the page reloaded at once, again and again, never locks the database", async () => {
  await until("the signed-in frame", () => inPage(`return document.querySelector('nav[aria-label="Navigation principale"]') !== null;`));
  await session.execute(`${bundle}\nreturn true;`);
  const projectId = await session.executeAsync(
    `const [userId, carried, done] = arguments; window.seedProjectToCarryOver(userId, carried).then(done, (e) => done("failed: " + e));`,
    [userId, CARRIED],
  );
  assert.doesNotMatch(projectId, /^failed/);
  const path = `/projects/${projectId}/meetings/new`;

  const started = Date.now();
  for (let i = 0; i < RELOADS; ++i) {
    const shown = await newMeetingForm(path);
    if (shown !== "form") {
      mkdirSync("test-results", { recursive: true });
      writeFileSync("test-results/reload-write-locked.png", Buffer.from(await session.screenshot(), "base64"));
    }
    assert.equal(shown, "form", `after ${i} reloads`);
    // The reload comes after the k-th bridge call that follows the
    // creation's BEGIN (k from 1 to past the COMMIT): inside the
    // transaction at one of its steps, or just after it (at the latest 3 s
    // after the click).
    const k = 1 + ((i * 7) % (2 * CARRIED + 6));
    const document = await session.execute(
      `const [create, k] = arguments;
       const fetch = window.fetch;
       let since = -1;
       window.fetch = function (url, init) {
         const answer = fetch.apply(this, arguments);
         if (since >= 0 && ++since === k) location.reload();
         if (since < 0 && String(init?.body ?? "").includes("BEGIN TRANSACTION")) since = 0;
         return answer;
       };
       document.evaluate(create, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click();
       setTimeout(() => location.reload(), 3000);
       return performance.timeOrigin;`,
      [CREATE, k],
    );
    await until("the reloaded page", async () => {
      const origin = await inPage(`return performance.timeOrigin;`);
      return origin !== null && origin !== document;
    });
  }
  assert.equal(await newMeetingForm(path), "form");
  const seconds = ((Date.now() - started) / 1000).toFixed(1);

  await session.execute(`${bundle}\nreturn true;`);
  const state = await session.executeAsync(
    `const [userId, projectId, done] = arguments; window.meetingsOfProject(userId, projectId).then(done, (e) => done("failed: " + e));`,
    [userId, projectId],
  );
  assert.equal(typeof state, "object", String(state));
  console.log(`${RELOADS} reloads in ${seconds} s; ${state.meetings.length - 1} meetings created`);
  assert.equal(state.orphans, 0, "no observation without its meeting");
  for (const meeting of state.meetings) assert.equal(meeting.observations, CARRIED, `meeting n°${meeting.number} whole`);

  // A connection of its own takes the write lock at once.
  const db = `sqlite:./accounts/u${userId}/corvalinde-desktop-u${userId}.db`;
  assert.ok((await hostCall(session, "plugin:sql|load", { db })).ok);
  const locked = await hostCall(session, "plugin:sql|execute", { db, query: "BEGIN IMMEDIATE; ROLLBACK;", values: [] });
  await hostCall(session, "plugin:sql|close", { db });
  assert.ok(locked.ok, locked.text);
});
