// The diagnostic report copied to the clipboard in the real window
// (WebKitGTK), from the diagnostic page and from the settings page, while
// the API's health check is slow: the text pasted back with Ctrl+V is the
// report.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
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
const button = (name) => `//button[normalize-space(.)="${name}"]`;

/** Pastes the clipboard with Ctrl+V into a field added for the test, and gives its text. */
async function pastedText() {
  await session.execute(`
    document.getElementById("paste-sink")?.remove();
    const sink = document.createElement("textarea");
    sink.id = "paste-sink";
    sink.style.cssText = "position:fixed;top:8px;left:8px;z-index:10000;width:200px;height:40px";
    document.body.appendChild(sink);`);
  await session.typeInto(await session.find(`//textarea[@id="paste-sink"]`), "\uE009v\uE000");
  return session.execute(`const sink = document.getElementById("paste-sink"); const text = sink.value; sink.remove(); return text;`);
}

/** Opens the settings page and waits until its sections have loaded, so that nothing moves under a click. */
async function openSettings() {
  await session.clickXPath(`//a[normalize-space(.)="Paramètres"]`);
  await session.waitForXPath(button("Enregistrer les paramètres email"), 30_000);
  await session.waitForXPath(`//table`, 30_000);
  await session.waitForXPath(`//dt[.="Stockage cloud"]/following-sibling::dd[1][contains(., "Mo utilisés")]`, 30_000);
}

function assertReport(text) {
  assert.match(text, /^=== Corvalinde Desktop — diagnostic ===\nGénéré le: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\n/);
  assert.match(text, /\nHôte bureau Linux \(WebKitGTK\): oui\n/);
  assert.match(text, /\nHealth: ok\nVersion API: 1\.0\.12\n/);
  assert.match(text, /\nÉtat: OK\n/);
  assert.ok(!text.includes(DEMO_ACCOUNT.email), "no e-mail address");
  assert.ok(!text.includes("\r"));
}

test("signed in, the diagnostic page copies its report although the health check takes 3 s", async () => {
  await session.waitForXPath(button("Se connecter"), 30_000);
  await session.typeXPath(field("Email"), DEMO_ACCOUNT.email);
  await session.typeXPath(field("Mot de passe"), DEMO_ACCOUNT.password);
  await session.clickXPath(button("Se connecter"));
  await session.waitForXPath(`//a[normalize-space(.)="Paramètres"]`, 30_000);
  await openSettings();
  // The settings sections can still move under the pointer on a loaded
  // machine: the link is clicked again until the diagnostic page shows.
  for (let attempt = 1; ; attempt++) {
    await session.clickXPath(`//a[normalize-space(.)="Diagnostic"]`);
    try {
      await session.waitForXPath(button("Copier le rapport de diagnostic"), 10_000);
      break;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
  try {
    await session.waitForXPath(`//dd[normalize-space(.)="OK ok"]`, 30_000);
  } finally {
    writeFileSync("test-results/window-diagnostic.png", Buffer.from(await session.screenshot(), "base64"));
  }

  await fakeCloudControl(cloud.url).addFault({ kind: "delay", path: "/api/health", delayMs: 3000 });
  await session.clickXPath(button("Copier le rapport de diagnostic"));
  await session.waitForXPath(`//p[normalize-space(.)="Rapport copié dans le presse-papiers."]`, 30_000);
  const text = await pastedText();
  assertReport(text);
  assert.match(text, /\nUtilisateur SQLite: u\d+\n/);
});

test("the settings page's maintenance card copies the same report", async () => {
  await openSettings();
  await fakeCloudControl(cloud.url).addFault({ kind: "delay", path: "/api/health", delayMs: 3000 });
  await session.clickXPath(button("Copier le diagnostic"));
  await session.waitForXPath(`//p[normalize-space(.)="Rapport de diagnostic copié dans le presse-papiers."]`, 30_000);
  assertReport(await pastedText());
});
