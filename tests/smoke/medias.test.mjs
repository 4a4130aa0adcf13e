// The media library once in the real window (WebKitGTK): a signed-in start on
// an account holding photos, a report and a cover, the library's table with
// its thumbnails, and the local copy of a file the cloud holds freed.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { seedMediaAccount } from "../e2e/mediaAccount.mjs";
import { leaveStoredSignIn, until } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

let cloud;
let userId;
const home = mkdtempSync(join(tmpdir(), "corvalinde-medias-"));
const accountFolder = () => join(home, "data/fr.corvalinde.desktop/accounts", `u${userId}`);

before(async () => {
  cloud = await startDevelopmentCloud({ demo: true });
  userId = (await fakeCloudControl(cloud.url).accounts())[0].id;
  await leaveStoredSignIn(cloud.url);
});
after(async () => {
  await cloud?.close();
  rmSync(home, { recursive: true, force: true });
});

const byText = (tag, text) => `//${tag}[normalize-space()=${JSON.stringify(text)}]`;
const row = (label) => `//tbody/tr[td[4][normalize-space()=${JSON.stringify(label)}]]`;

test("the library lists the account's files and frees the local copy of one the cloud holds", async () => {
  // A first start creates the account's database; its files and rows are written while the program is closed.
  const first = await startProgramSession({ home });
  try {
    await first.waitForXPath(`//nav[@aria-label="Navigation principale"]`, 30000);
    await until("the account database", async () => existsSync(accountFolder()));
  } finally {
    await first.close();
  }
  seedMediaAccount(accountFolder());

  const session = await startProgramSession({ home });
  try {
    await session.clickXPath(`//nav[@aria-label="Navigation principale"]//a[normalize-space()="Médias"]`);
    await session.waitForXPath(byText("h1", "Médias"), 30000);
    await session.waitForXPath(`${row("Toiture")}[td[7][normalize-space()="Local · Synchronisé"]]`);
    await session.waitForXPath(`${row("Photo perdue")}[td[7][normalize-space()="Absent · Bloqué"]]`);
    // The picture of a photo on disk is read through the bridge and shown.
    await session.waitForXPath(`${row("Façade nord")}//img[starts-with(@src, "blob:")]`);
    mkdirSync("test-results", { recursive: true });
    writeFileSync("test-results/medias-window.png", Buffer.from(await session.screenshot(), "base64"));

    await session.clickXPath(`${row("Toiture")}//input[@type="checkbox"]`);
    await session.clickXPath(byText("button", "Libérer la sélection (local)"));
    await session.clickXPath(`//*[@role="dialog"]//button[normalize-space()="Libérer"]`);
    await session.waitForXPath(byText("p", "1 fichier(s) libéré(s) en local (conservés dans le cloud)."));
    await session.waitForXPath(`${row("Toiture")}[td[7][starts-with(normalize-space(), "Absent · ")]]`);
    assert.equal(existsSync(join(accountFolder(), "photos/toiture.png")), false);
    assert.equal(existsSync(join(accountFolder(), "photos/facade.png")), true);
  } finally {
    await session.close();
  }
});
