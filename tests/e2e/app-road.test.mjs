// The program as a new user meets it, in Chromium on the harness and the fake
// cloud: the sign-in page (a wrong password, then the right one), the home
// page with its greeting and counts, the sidebar, a reload on a deep route,
// and signing out. Screenshots of the sign-in and home pages go to
// test-results/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { harnessControl } from "../harness/harness.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";

mkdirSync("test-results", { recursive: true });

let cloud;
let program;
let page;
before(async () => {
  program = await openProgramOnDemoCloud("/");
  ({ cloud, page } = program);
});
after(() => program?.close());

const heading = (level, name) => page.getByRole("heading", { level, name, exact: true });
const sidebar = () => page.getByRole("navigation", { name: "Navigation principale" });
const activeEntry = () => sidebar().locator('[aria-current="page"]');
const path = () => new URL(page.url()).pathname;

/** The page icon as an image of the page shows it: its own size and the size drawn. */
const brandImage = (scope) =>
  scope.locator('img[src="/favicon.png"]').evaluate((img) => ({
    natural: [img.naturalWidth, img.naturalHeight],
    shown: [img.getBoundingClientRect().width, img.getBoundingClientRect().height],
  }));

const TILES = ["Chantiers actifs", "Réunions locales", "Entreprises"];

/** The value of each home tile, once none shows "…" any more. */
async function tiles() {
  const values = () => Promise.all(TILES.map((label) => page.getByRole("main").getByText(label, { exact: true }).locator("xpath=preceding-sibling::*[1]").innerText()));
  for (let shown = await values(); ; shown = await values()) {
    if (!shown.includes("…")) return Object.fromEntries(TILES.map((label, i) => [label, shown[i]]));
    await page.waitForTimeout(50);
  }
}

/** Elements wider than the window or spilling out of their own box sideways (none expected). */
const overflowing = () =>
  page.evaluate(() =>
    [...document.querySelectorAll("body *")]
      .filter((element) => element.getBoundingClientRect().right > window.innerWidth + 0.5 || element.scrollWidth > element.clientWidth + 1)
      .filter((element) => getComputedStyle(element).overflowX !== "hidden" && getComputedStyle(element).textOverflow !== "ellipsis")
      .map((element) => element.tagName + "." + element.className),
  );

test("a signed-out start shows the sign-in page; a wrong password shows the cloud's message", async () => {
  await heading(1, "Corvalinde").waitFor();
  assert.equal(path(), "/login");
  await page.screenshot({ path: "test-results/app-sign-in.png" });
  assert.deepEqual(await overflowing(), []);
  // The brand mark is the full-size page icon drawn small, so it stays sharp on a dense screen.
  assert.deepEqual(await brandImage(page.locator(".cv-login__brand")), { natural: [1024, 1024], shown: [48, 48] });

  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill("pas-le-bon");
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  const alert = page.getByRole("alert");
  await alert.waitFor();
  assert.deepEqual((await alert.innerText()).split(/\n+/), ["Email ou mot de passe incorrect.", "Code : INVALID_CREDENTIALS"]);
  await page.screenshot({ path: "test-results/app-sign-in-refused.png" });
});

test("where no browser opens, « Mot de passe oublié ? » replaces the refused password's message and code with the page's address, to select", async () => {
  await harnessControl(program.harness, "opener.script_failure", { error: "aucune application n'est définie pour ouvrir cette adresse sur cet ordinateur" });
  await page.getByRole("button", { name: "Mot de passe oublié ?", exact: true }).click();
  const alert = page.getByRole("alert").filter({ hasText: "Impossible d'ouvrir" });
  await alert.waitFor();
  const address = "http://127.0.0.1:8000/mot-de-passe-oublie";
  assert.deepEqual((await alert.innerText()).split(/\n+/), ["Impossible d'ouvrir la page de réinitialisation du mot de passe.", `Adresse : ${address}`]);
  // A triple click on the address's line, as a user selects it.
  const message = alert.getByText(address, { exact: false });
  await message.click({ clickCount: 3, position: { x: 20, y: (await message.boundingBox()).height - 6 } });
  const selected = await page.evaluate(() => window.getSelection().toString().trim());
  assert.equal(selected, `Adresse : ${address}`, "the address's line can be selected and copied");
  await page.screenshot({ path: "test-results/app-sign-in-no-browser.png" });
  assert.deepEqual(await overflowing(), []);
  await harnessControl(program.harness, "opener.reset");
});

test("the right password lands on the home page with the greeting and the counts", async () => {
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  await heading(2, "Bonjour, Camille Demo").waitFor();
  assert.equal(path(), "/");
  assert.deepEqual(await tiles(), { "Chantiers actifs": "0", "Réunions locales": "0", Entreprises: "0" });
  assert.equal(await page.getByTitle(DEMO_ACCOUNT.email).innerText(), DEMO_ACCOUNT.email);
  assert.equal(await page.getByText("v1.0.12", { exact: true }).isVisible(), true);
  assert.deepEqual(await brandImage(page.locator(".app-sidebar__brand")), { natural: [1024, 1024], shown: [36, 36] });
});

test("the sidebar leads to the project pages; a new project shows in the home counts", async () => {
  await sidebar().getByRole("link", { name: "Chantiers" }).click();
  await heading(1, "Chantiers").waitFor();
  assert.equal(path(), "/projects");
  assert.equal(await activeEntry().innerText(), "Chantiers");

  await page.getByRole("link", { name: "Nouveau chantier" }).first().click();
  await page.getByLabel("Nom du chantier *").fill("Résidence Les Tilleuls");
  await page.getByRole("button", { name: "Créer le chantier" }).click();
  await heading(1, "Résidence Les Tilleuls").waitFor();
  assert.match(path(), /^\/projects\/[^/]+$/);

  await sidebar().getByRole("link", { name: "Accueil" }).click();
  await heading(2, "Bonjour, Camille Demo").waitFor();
  assert.deepEqual(await tiles(), { "Chantiers actifs": "1", "Réunions locales": "0", Entreprises: "0" });
  assert.equal(await activeEntry().innerText(), "Accueil");
  await page.screenshot({ path: "test-results/app-home.png" });
  assert.deepEqual(await overflowing(), []);
});

test("a reload on a deep route restores the sign-in and shows the same page", async () => {
  await page.getByRole("link", { name: /Chantiers actifs/ }).click();
  await page.getByRole("link", { name: /Résidence Les Tilleuls/ }).first().click();
  await heading(1, "Résidence Les Tilleuls").waitFor();
  const deep = path();
  await page.reload();
  await heading(1, "Résidence Les Tilleuls").waitFor();
  assert.equal(path(), deep);
  assert.equal(await activeEntry().innerText(), "Chantiers");
});

test("signing out returns to the sign-in page, and signing in again to the page that was open", async () => {
  const deep = path();
  await page.getByRole("button", { name: "Déconnexion" }).click();
  await page.getByRole("button", { name: "Se connecter", exact: true }).waitFor();
  assert.equal(path(), "/login");
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  await heading(1, "Résidence Les Tilleuls").waitFor();
  assert.equal(path(), deep);
});

test("the pages of their own modules are fetched only when first needed", async () => {
  const scripts = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => new URL(entry.name).pathname));
  await page.goto(program.harness.url + "/login");
  const fresh = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => new URL(entry.name).pathname).filter((p) => p.endsWith(".js")));
  assert.ok(scripts.some((p) => /ProjectDetailPage/.test(p)), "the detail page came in its own module");
  assert.equal(fresh.filter((p) => /ProjectDetailPage|ProjectEditPage|MeetingDetailPage/.test(p)).length, 0);
  // The stored sign-in is restored (its refresh token renewed and stored) before the next test reloads.
  await sidebar().waitFor({ timeout: 10_000 });
});

test("the root offers a newer published version over the frame", async () => {
  await fakeCloudControl(cloud.url).setPublic({ desktopLatest: { version: "1.0.13", downloadUrl: "https://www.corvalinde.fr/downloads/Corvalinde-setup.exe" } });
  await page.reload();
  const dialog = page.getByRole("dialog", { name: "Mise à jour disponible" });
  await dialog.waitFor({ timeout: 10_000 });
  // The frame is there behind the dialog once the stored sign-in is restored.
  await sidebar().waitFor({ timeout: 10_000 });
  await dialog.getByRole("button", { name: "Plus tard" }).click();
  await dialog.waitFor({ state: "detached" });
});
