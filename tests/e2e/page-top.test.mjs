// Where a page opens, in Chromium on the harness and the fake cloud, as a new
// user walks from the sign-in form: a page reached by a link or a navigation
// opens at its top even when the page left was scrolled down.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { openProgramOnDemoCloud } from "./chromium.mjs";
import { signInAsDemo } from "./programSetup.mjs";

const PROJECT = "Résidence Les Tilleuls";

let program;
let page;
before(async () => {
  program = await openProgramOnDemoCloud("/");
  page = program.page;
  await signInAsDemo(page);
});
after(() => program?.close());

const button = (name) => page.getByRole("button", { name, exact: true });
const heading = (name) => page.getByRole("heading", { level: 1, name, exact: true });
const sidebar = () => page.getByRole("navigation", { name: "Navigation principale" });

/** How far the content area and the window are scrolled down. */
const scrolled = () => page.evaluate(() => ({ content: document.querySelector(".app-content").scrollTop, window: window.scrollY }));

/** How much longer the content area's page is than the area: above 0, the browser has not clamped its position to the top by itself. */
const overflow = () => page.evaluate(() => {
  const element = document.querySelector(".app-content");
  return element.scrollHeight - element.clientHeight;
});

/** Scrolls the content area to its bottom, as the user's wheel does; gives how far it went. */
async function scrollToBottom() {
  const content = page.locator(".app-content");
  await content.hover();
  await page.mouse.wheel(0, 5000);
  await page.waitForFunction(() => {
    const element = document.querySelector(".app-content");
    return element.scrollTop > 0 && element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
  });
  return (await scrolled()).content;
}

test("a new project's page opens at its top after a form scrolled down to its button", async () => {
  await sidebar().getByRole("link", { name: "Chantiers" }).click();
  await page.getByRole("link", { name: "Nouveau chantier" }).first().click();
  await heading("Nouveau chantier").waitFor();
  await page.getByLabel("Nom du chantier *").fill(PROJECT);
  await page.getByLabel("Notes").fill("Accès chantier par la cour.");
  assert.ok((await scrollToBottom()) > 0, "the form is longer than the window");

  await button("Créer le chantier").click();
  await heading(PROJECT).waitFor();
  await page.getByRole("link", { name: /^Premier CR/ }).waitFor();
  assert.deepEqual(await scrolled(), { content: 0, window: 0 });
  assert.ok((await overflow()) > 0, "the project's page is longer than the window");
});

test("a meeting page scrolled down, then « Paramètres » in the sidebar: the settings open at their top", async () => {
  await page.getByRole("link", { name: /^Premier CR/ }).click();
  await heading("Nouvelle réunion").waitFor();
  await page.getByLabel("Date de réunion *").fill("2026-03-03");
  await button("Créer la réunion").click();
  await heading("Réunion n°1").waitFor();
  // Unfolded, the attendance makes the meeting page longer than the window.
  await page.getByRole("button", { name: /^Présences et convocations/ }).click();
  const meetingDown = await scrollToBottom();
  assert.ok(meetingDown > 0, "the meeting page is longer than the window");

  await sidebar().getByRole("link", { name: "Paramètres" }).click();
  await page.getByRole("heading", { level: 2, name: "Compte", exact: true }).waitFor();
  assert.deepEqual(await scrolled(), { content: 0, window: 0 });
  assert.ok((await overflow()) > 0, "the settings are longer than the window");
  await page.screenshot({ path: "test-results/page-top-settings.png" });
});
