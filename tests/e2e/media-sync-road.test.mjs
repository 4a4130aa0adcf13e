// Two computers of one account in Chromium, each the program on its own
// harness, and one fake cloud: an observation with a photo written on the
// first goes up with "Synchroniser maintenant", and after the same button on
// the second the observation shows there with its photo, whose file came
// down into the second computer's account folder. Screenshots go to
// test-results/media-sync-road-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { harnessControl } from "../harness/harness.mjs";
import { openProgram } from "./chromium.mjs";

mkdirSync("test-results", { recursive: true });

const PROJECT = "Groupe scolaire des Peupliers";
const OBSERVATION = "Fissure en pied de mur du préau";
const SYNC = { timeout: 120_000 };

let cloud;
let first;
let second;
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
  first = await openProgram("/");
  second = await openProgram("/");
});
after(async () => {
  await first?.close();
  await second?.close();
  await cloud?.close();
});

const button = (page, name) => page.getByRole("button", { name, exact: true });
const heading = (page, name) => page.getByRole("heading", { level: 1, name, exact: true });

async function signIn(page) {
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await button(page, "Se connecter").click();
  await page.getByRole("heading", { level: 2, name: "Bonjour, Camille Demo" }).waitFor();
}

/** "Synchroniser maintenant" on the home page's card, waited until the card reads up to date with no file moving. */
async function syncNow(page) {
  await page.getByRole("navigation", { name: "Navigation principale" }).getByRole("link", { name: "Accueil" }).click();
  const card = page.getByRole("region", { name: "Synchronisation" });
  await button(card, "Synchroniser maintenant").click();
  await card.getByText("À jour", { exact: true }).waitFor(SYNC);
  await button(card, "Synchroniser maintenant").waitFor(SYNC);
  assert.equal(await button(card, "Synchroniser maintenant").isDisabled(), false);
}

test("an observation photo taken on the first computer shows on the second, its file in the second's account folder", async () => {
  const a = first.page;
  await signIn(a);
  await a.getByRole("navigation", { name: "Navigation principale" }).getByRole("link", { name: "Chantiers" }).click();
  await a.getByRole("link", { name: "Nouveau chantier" }).first().click();
  await a.getByLabel("Nom du chantier *").fill(PROJECT);
  await button(a, "Créer le chantier").click();
  await heading(a, PROJECT).waitFor();
  await a.getByRole("link", { name: /^Premier CR/ }).click();
  await heading(a, "Nouvelle réunion").waitFor();
  await a.getByLabel("Date de réunion *").fill("2026-03-03");
  await button(a, "Créer la réunion").click();
  await heading(a, "Réunion n°1").waitFor();

  const picture = join(first.harness.home, "Pictures", "preau.jpg");
  mkdirSync(join(first.harness.home, "Pictures"), { recursive: true });
  execFileSync("convert", ["-size", "1200x900", "gradient:#0f766e-#fde68a", "-quality", "90", picture]);
  await a.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /^Observations/ }).click();
  await a.getByRole("button", { name: "+ Nouvelle observation" }).click();
  await a.getByLabel("Texte brut *").fill(OBSERVATION);
  const form = a.getByRole("region", { name: "Nouvelle observation" });
  await harnessControl(first.harness, "dialog.script", { operation: "open", answer: [picture] });
  await form.getByRole("button", { name: "Joindre des photos" }).click();
  await form.getByRole("list", { name: "Photos à joindre" }).getByRole("img", { name: "preau.jpg" }).waitFor();
  await a.keyboard.press("Control+s");
  await a.getByRole("button", { name: "Observations 1 élément(s)" }).waitFor();
  await syncNow(a);
  const files = await fakeCloudControl(cloud.url).mediaFiles();
  assert.deepEqual(files.map((f) => [f.kind, f.revision]), [["photo", 1]]);

  const b = second.page;
  await signIn(b);
  await syncNow(b);
  await b.screenshot({ path: "test-results/media-sync-road-second-home.png" });
  await b.getByRole("navigation", { name: "Navigation principale" }).getByRole("link", { name: "Chantiers" }).click();
  await b.getByRole("link", { name: new RegExp(PROJECT) }).first().click();
  await heading(b, PROJECT).waitFor();
  await b.getByRole("link", { name: /Réunion n°1/ }).first().click();
  await heading(b, "Réunion n°1").waitFor();
  await b.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /^Observations/ }).click();
  await b.getByText(OBSERVATION).first().waitFor();
  const downloaded = readdirSync(second.harness.folders.data, { recursive: true, withFileTypes: true }).filter((e) => e.isFile() && e.parentPath.endsWith("/sync/photos"));
  assert.equal(downloaded.length, 1);
  assert.equal(readFileSync(join(downloaded[0].parentPath, downloaded[0].name)).length, files[0].size);
  // The observation's photos show in its editor.
  await b.getByRole("listitem", { name: OBSERVATION, exact: true }).getByRole("button", { name: "Éditer", exact: true }).click();
  const photo = b.getByRole("list", { name: "Photos" }).getByRole("img").first();
  await photo.waitFor(SYNC);
  await photo.scrollIntoViewIfNeeded();
  await b.waitForFunction(() => [...document.querySelectorAll("main img")].some((img) => img.complete && img.naturalWidth > 0), null, SYNC);
  await b.screenshot({ path: "test-results/media-sync-road-second-observation.png" });
});
