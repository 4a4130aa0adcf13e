// A synchronisation that brings changes while the user types in the project
// search, in Chromium on the harness and the fake cloud: the list reloads
// behind the page, which keeps its search field, its focus and what was typed.
// Screenshot: test-results/projects-search-after-sync.png.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";

mkdirSync("test-results", { recursive: true });

let cloud;
let program;
let page;
before(async () => {
  program = await openProgramOnDemoCloud("/");
  ({ cloud, page } = program);
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  await page.getByRole("heading", { level: 2, name: "Bonjour, Camille Demo" }).waitFor();
});
after(() => program?.close());

const heading = (name) => page.getByRole("heading", { level: 1, name, exact: true });
const search = () => page.getByRole("searchbox");

test("text typed in the project search survives the synchronisation of a just-created project", async () => {
  const control = fakeCloudControl(cloud.url);
  const nav = page.getByRole("navigation", { name: "Navigation principale" });
  await nav.getByRole("link", { name: "Chantiers" }).click();
  await page.getByRole("link", { name: "Nouveau chantier" }).first().click();
  await page.getByLabel("Nom du chantier *").fill("Gymnase Nord");
  await page.getByRole("button", { name: "Créer le chantier" }).click();
  await heading("Gymnase Nord").waitFor();
  await nav.getByRole("link", { name: "Chantiers" }).click();
  await search().waitFor();

  // From here on, the list must never give way to its loading state.
  await page.evaluate(() => {
    window.__loadingShown = 0;
    new MutationObserver(() => {
      if (document.body.innerText.includes("Chargement des chantiers…")) window.__loadingShown++;
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });

  // The new project's push (a few seconds after its creation) and the
  // reloads it sets off happen while the user types, key by key.
  const typed = "Gymnase Nord";
  await search().click();
  const pushed = async () => JSON.stringify(await control.syncRecords("project")).includes(typed);
  let keys = 0;
  for (const deadline = Date.now() + 30_000; !(await pushed()); keys = Math.min(keys + 1, 3)) {
    assert.ok(Date.now() < deadline, "the project was not pushed");
    if (keys < 3) await page.keyboard.type(typed[keys]);
    await page.waitForTimeout(150);
  }
  // The changes reported after the push reach the list meanwhile. The push
  // may have landed before the third key: the rest goes on from the keys typed.
  for (const key of typed.slice(keys)) {
    await page.keyboard.type(key);
    await page.waitForTimeout(120);
  }
  await page.waitForTimeout(1_000);

  assert.equal(await search().inputValue(), typed);
  assert.equal(await search().evaluate((field) => field === document.activeElement), true);
  assert.equal(await page.evaluate(() => window.__loadingShown), 0);
  assert.deepEqual(await page.getByRole("article").evaluateAll((cards) => cards.map((card) => card.getAttribute("aria-labelledby") && card.querySelector("a").textContent)), [typed]);
  await page.screenshot({ path: "test-results/projects-search-after-sync.png" });
});
