// The real window (WebKitGTK) as a person meets it, whatever the system's
// locale: the page speaks French and its date fields read day first; the
// document never grows taller than the window (only the content area
// scrolls), with the observation editor open on the meeting page and with the
// lots picker on the company form; every button draws its own look. The
// screenshots go to test-results/window-fit-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { bundleForPage } from "../e2e/pageBundle.mjs";
import { until } from "./signed-in.mjs";
import { startProgramSession } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

const shot = async (session, name) => writeFileSync(`test-results/window-fit-${name}.png`, Buffer.from(await session.screenshot(), "base64"));
const byText = (tag, text) => `//${tag}[normalize-space()=${JSON.stringify(text)}]`;

/** The document's and the window's heights, and how far the document itself is scrolled. */
const documentFit = (session) =>
  session.execute(`return { document: document.documentElement.scrollHeight, window: window.innerHeight, scrolled: document.scrollingElement.scrollTop };`);

async function assertFits(session, where) {
  const fit = await documentFit(session);
  assert.deepEqual(fit, { document: fit.window, window: fit.window, scrolled: 0 }, `${where}: the document is taller than the window`);
}

/**
 * The buttons on screen whose look is left to the web view: a background,
 * border or colour equal to an unstyled button's, as shown and disabled.
 */
const unstyledButtons = (session) =>
  session.execute(`
    const props = ["background-color", "border-top-style", "border-top-color", "color"];
    const looks = (button) => { const style = getComputedStyle(button); return props.map((p) => style.getPropertyValue(p)); };
    const plain = document.createElement("button");
    document.body.append(plain);
    const plainLook = looks(plain);
    plain.disabled = true;
    const plainDisabledLook = looks(plain);
    plain.remove();
    const found = [];
    for (const button of document.querySelectorAll("button")) {
      if (button.getClientRects().length === 0) continue;
      const copy = button.cloneNode(true);
      copy.disabled = !button.disabled;
      button.after(copy);
      const states = button.disabled ? [[looks(copy), plainLook], [looks(button), plainDisabledLook]] : [[looks(button), plainLook], [looks(copy), plainDisabledLook]];
      copy.remove();
      for (const [look, plainOne] of states) {
        const same = props.filter((p, i) => look[i] === plainOne[i]);
        if (same.length) found.push((button.className || "(no class)") + " «" + button.textContent.trim().slice(0, 30) + "»: " + same.join(", "));
      }
    }
    return [...new Set(found)];`);

for (const lang of ["C.UTF-8", "en_US.UTF-8"]) {
  describe(`the window under LANG=${lang}`, () => {
    let session;
    before(async () => {
      const bundle = await bundleForPage("tests/e2e/meetingPage.entry.tsx");
      session = await startProgramSession({ env: { LANG: lang, LC_ALL: lang, LANGUAGE: "" } });
      await session.setTimeouts({ script: 120_000 });
      await session.waitForFirstScreen();
      await session.execute(`${bundle}\nreturn true;`);
    });
    after(async () => {
      await session?.close();
    });

    test("the page speaks French and a date field reads day first", async () => {
      // Typed as a French user would (day, → , month, → , year), the date lands
      // as meant only when the field's first part is the day.
      const field = await session.execute(`
        const input = document.createElement("input");
        input.type = "date";
        input.setAttribute("aria-label", "Date d'essai");
        document.body.prepend(input);
        input.focus();
        return true;`);
      assert.equal(field, true);
      const keys = [..."16\uE01412\uE0142026"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
      await session.performActions([{ type: "key", id: "keyboard", actions: keys }]);
      assert.equal(await session.execute(`return document.querySelector('input[aria-label="Date d\\'essai"]').value;`), "2026-12-16");
      assert.equal(await session.execute("return new Date(2026, 11, 16).toLocaleDateString();"), "16/12/2026");
      assert.match(await session.execute("return navigator.language;"), /^fr\b/);
      assert.equal(await session.execute("return document.documentElement.lang;"), "fr");
      assert.equal(await session.execute("return (1234567.5).toLocaleString();"), "1\u202f234\u202f567,5");
    });

    test("the meeting page keeps the window still with an observation and its photos open", async () => {
      await session.executeAsync(`const done = arguments[0]; window.meetingPage.mount().then(() => done(true), (e) => done(String(e)));`);
      await session.waitForXPath(byText("h1", "Réunion n°2"), 30000);
      await assertFits(session, "meeting page");
      await session.clickXPath(`//button[starts-with(normalize-space(.), "Observations") and @aria-pressed]`);
      await session.clickXPath(`//li[@aria-label="Reprendre l'enduit du préau"]${byText("button", "Éditer")}`);
      await session.waitForXPath(`//ul[@aria-label="Photos"]/li//img`);
      await until("the photos shown", () => session.execute(`return [...document.querySelectorAll('ul[aria-label="Photos"] img')].every((img) => img.complete && img.naturalWidth > 0);`));
      // Brought into view as a person scrolls to it: the content area moves, not the window.
      await session.execute(`document.querySelector('ul[aria-label="Photos"]').scrollIntoView({ block: "center" }); return true;`);
      if (lang === "C.UTF-8") await shot(session, "meeting-photos");
      await assertFits(session, "meeting page, observation editor open");
      assert.deepEqual(await unstyledButtons(session), []);
      await session.clickXPath(byText("button", "+ Nouvelle observation"));
      await session.waitForXPath(`//div[@aria-label="Lots du chantier"]`);
      if (lang === "C.UTF-8") await shot(session, "meeting-new-observation");
      await assertFits(session, "meeting page, new observation");
    });
  });
}

describe("the company form and the project form", () => {
  let session;
  before(async () => {
    const bundle = [await bundleForPage("tests/smoke/companiesRoad.entry.tsx"), await bundleForPage("tests/smoke/projectsRoad.entry.tsx")].join("\n");
    session = await startProgramSession({ env: { LANG: "C.UTF-8", LC_ALL: "C.UTF-8" } });
    await session.waitForFirstScreen();
    await session.execute(`${bundle}\nreturn true;`);
  });
  after(async () => {
    await session?.close();
  });

  test("the company form with its lots picker keeps the window still", async () => {
    await session.executeAsync(`const done = arguments[0]; window.showCompaniesRoad().then(() => done(true), (e) => done(String(e)));`);
    await session.waitForXPath(byText("h1", "Entreprises & lots"), 30000);
    await session.clickXPath(byText("a", "Nouvelle entreprise"));
    await session.waitForXPath(`//label[normalize-space()="01 - VRD"]`);
    await assertFits(session, "company form");
    await session.clickXPath(`//button[contains(normalize-space(), "Créer un lot supplémentaire")]`);
    await session.waitForXPath(`//label[normalize-space()="Nom du lot"]`);
    await shot(session, "company-form");
    await assertFits(session, "company form, lots picker");
    assert.deepEqual(await unstyledButtons(session), []);
  });

  test("the project form draws every button itself", async () => {
    await session.executeAsync(`const done = arguments[0]; window.showProjectsRoad().then(() => done(true), (e) => done(String(e)));`);
    await session.clickXPath(byText("a", "Nouveau chantier"));
    await session.waitForXPath(`//label[starts-with(normalize-space(), "Nom du chantier")]`);
    await shot(session, "project-form");
    await assertFits(session, "project form");
    assert.deepEqual(await unstyledButtons(session), []);

    // The cover's file dialog is the desktop's own: its window carries the French title.
    await session.clickXPath(byText("button", "Choisir une photo"));
    const dialog = await until("the file dialog", () => {
      try {
        return execFileSync("xdotool", ["search", "--name", "^Choisir une photo$"], { encoding: "utf8" }).trim().split("\n")[0];
      } catch {
        return "";
      }
    });
    assert.match(execFileSync("xprop", ["-id", dialog, "WM_NAME"], { encoding: "utf8" }), /"Choisir une photo"/);
    execFileSync("xdotool", ["windowfocus", "--sync", dialog, "key", "Escape"]);
    await until("the dialog closed", () => {
      try {
        execFileSync("xdotool", ["search", "--name", "^Choisir une photo$"]);
        return false;
      } catch {
        return true;
      }
    });
  });
});
