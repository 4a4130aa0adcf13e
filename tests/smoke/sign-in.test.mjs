// The sign-in road once in the real window (WebKitGTK) against the fake
// cloud: the sign-in page, a wrong password, the right one, the home page.
// Screenshots go to test-results/window-sign-in.png and window-home.png.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { startProgramSession } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

let cloud;
let session;
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
  session = await startProgramSession();
});
after(async () => {
  await session?.close();
  await cloud?.close();
});

const field = (label) => `//label[contains(normalize-space(.), "${label}")]//input`;
const signInButton = `//button[normalize-space(.)="Se connecter"]`;
/** A screenshot once every image of the page has been decoded. */
const screenshot = async (name) => {
  await session.executeAsync(`const done = arguments[0]; Promise.all([...document.images].map((image) => image.decode().catch(() => undefined))).then(() => done(true));`);
  writeFileSync(`test-results/${name}.png`, Buffer.from(await session.screenshot(), "base64"));
};

test("the sign-in page refuses a wrong password with the cloud's message, and the right one lands on the home page", async () => {
  await session.waitForXPath(signInButton, 30_000);
  await screenshot("window-sign-in");
  await session.typeXPath(field("Email"), DEMO_ACCOUNT.email);
  await session.typeXPath(field("Mot de passe"), "pas-le-bon");
  await session.clickXPath(signInButton);
  await session.waitForXPath(`//*[@role="alert"][contains(., "Email ou mot de passe incorrect.")]`);

  const password = await session.waitForXPath(field("Mot de passe"));
  await session.typeInto(password, DEMO_ACCOUNT.password);
  await session.clickXPath(signInButton);
  await session.waitForXPath(`//h2[normalize-space(.)="Bonjour, Camille Demo"]`, 30_000);
  await session.waitForXPath(`//a[@aria-current="page"][normalize-space(.)="Accueil"]`);
  assert.equal(new URL(await session.url()).pathname, "/");
  await session.waitForXPath(`//*[normalize-space(.)="0Chantiers actifs"]`);
  await screenshot("window-home");
});
