// The e-mail road once in the real window (WebKitGTK): generate the PDF of the
// meeting, unfold « Envoi par email », check the prepared e-mail, and hand it
// to the mail client. The desktop's mailto: handler is a recording script
// installed in the test's own XDG folders: it writes the URL it is given.
// Screenshot: test-results/window-email-panel.png.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

/** Installs a mailto: handler that appends each URL it receives to <home>/mailto.log. */
function installRecordingMailHandler(home) {
  const script = join(home, "record-mailto.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home, "mailto.log")}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  writeFileSync(
    join(home, "data", "applications", "recording-mail.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording mail\nExec=${script} %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(join(home, "config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=recording-mail.desktop\n");
}

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/meetingPage.entry.tsx", { prepareHome: installRecordingMailHandler });
  await session.setTimeouts({ script: 180_000 });
  await session.executeAsync(`const done = arguments[0]; window.meetingPage.mount().then(() => done(true), (e) => done(String(e)));`);
});
after(async () => {
  await session?.close();
});

const button = (text, scope = "") => `${scope}//button[normalize-space(.)="${text}"]`;

async function waitFor(xpath, seconds = 15) {
  const found = await session.executeAsync(
    `const [xpath, limit, done] = arguments;
     const started = Date.now();
     const poll = () => {
       const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
       if (node) return done(true);
       if (Date.now() - started > limit) return done(false);
       setTimeout(poll, 100);
     };
     poll();`,
    [xpath, seconds * 1000],
  );
  assert.equal(found, true, `not found: ${xpath}`);
}

async function press(xpath) {
  await waitFor(`${xpath}[not(@disabled)]`);
  await session.clickElement(await session.find(xpath));
}

async function waitForFile(path, seconds = 15) {
  for (let waited = 0; waited < seconds * 10 && !existsSync(path); waited += 1) await new Promise((resolve) => setTimeout(resolve, 100));
  return existsSync(path) ? readFileSync(path, "utf8") : "";
}

test("the e-mail road in the real window", async () => {
  await waitFor(`//h1[normalize-space(.)="Réunion n°2"]`, 60);
  await press(`//button[starts-with(normalize-space(.), "Compte rendu (PDF / Word)")]`);
  await press(button("Générer le PDF"));
  await press(button("Générer quand même", `//div[@role="dialog"]`));
  await waitFor(`//p[normalize-space(.)="PDF généré avec succès"]`, 150);

  await press(`//button[starts-with(normalize-space(.), "Envoi par email")]`);
  await waitFor(`//p[starts-with(normalize-space(.), "PDF disponible : ")]`, 30);
  await waitFor(`//input[contains(@value, "Compte rendu de chantier n°2")]`, 30);
  await press(button("Ouvrir le client mail"));
  await waitFor(`//p[contains(normalize-space(.), "Rapport marqué comme envoyé.")]`, 60);
  writeFileSync("test-results/window-email-panel.png", Buffer.from(await session.screenshot(), "base64"));

  const recorded = await waitForFile(join(session.home, "mailto.log"));
  assert.match(recorded, /^mailto:[^?\n]*\?subject=Groupe%20scolaire%20Jean%20Moulin%20-%20Compte%20rendu%20de%20chantier%20n%C2%B02&body=Bonjour%2C/m);
});
