// The stylesheet in Chromium: an error line reads red wherever it stands, in a
// plain card and in a warning card, whether it is the paragraph itself or a
// box holding paragraphs (the card rules grey or tint every paragraph).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { chromium } from "playwright-core";

import { chromiumFlags, chromiumPath } from "./chromium.mjs";

const ERROR_RED = "rgb(167, 29, 42)";

describe("error lines of the stylesheet", () => {
  let browser;
  let page;
  before(async () => {
    browser = await chromium.launch({ executablePath: chromiumPath(), args: chromiumFlags });
    page = await browser.newPage();
    const css = readFileSync("ui/shell/styles.css", "utf8");
    await page.setContent(`<style>${css}</style>
      <section class="cv-card"><p class="cv-form__error">Quota IA indisponible.</p></section>
      <section class="cv-card"><div class="cv-form__error" role="alert"><p>IA : 0 action(s) — quota épuisé.</p></div></section>
      <section class="cv-card cv-card--warn"><p class="cv-form__error">Refus dans un avertissement.</p></section>
      <section class="cv-card cv-card--warn"><div class="cv-form__error"><p>Refus en boîte.</p></div></section>
      <p class="cv-form__error">Hors carte.</p>`);
  });
  after(() => browser?.close());

  test("every error line is red, in and out of cards", async () => {
    const colours = await page.$$eval(".cv-form__error", (lines) => lines.map((line) => [line.textContent.trim(), getComputedStyle(line.querySelector("p") ?? line).color]));
    assert.deepEqual(
      colours.filter(([, colour]) => colour !== ERROR_RED),
      [],
    );
    assert.equal(colours.length, 5);
  });
});
