// The project road in Chromium against the harness, as a new user walks it:
// create a project with a cover picked in the (scripted) dialog and a new
// owner, find it in the list, search and filter, edit it, archive, restore,
// and delete it for good with its files gone from the account folder.
// Screenshots of the list and the detail page go to test-results/.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { harnessControl } from "../harness/harness.mjs";
import { openGallery } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

let program;
let page;
before(async () => {
  program = await openGallery("view=projects");
  page = program.page;
  await page.getByRole("heading", { level: 1, name: "Chantiers" }).waitFor();
});
after(() => program?.close());

/** A JPEG painted on the page (sky over a building), written outside the account folder; gives its path. */
async function userPhoto(name) {
  const bytes = await page.evaluate(async () => {
    const canvas = document.createElement("canvas");
    canvas.width = 640;
    canvas.height = 400;
    const g = canvas.getContext("2d");
    g.fillStyle = "#8ec5e8";
    g.fillRect(0, 0, 640, 400);
    g.fillStyle = "#c8a27a";
    g.fillRect(140, 120, 360, 280);
    g.fillStyle = "#3d5a80";
    for (let x = 170; x < 480; x += 70) for (let y = 150; y < 360; y += 70) g.fillRect(x, y, 40, 40);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
  const folder = join(program.harness.home, "Images");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, Buffer.from(bytes));
  return path;
}

const accountFolder = () => join(program.harness.folders.data, "fr.corvalinde.desktop", "accounts", "uprojects");
const button = (name) => page.getByRole("button", { name, exact: true });
const link = (name) => page.getByRole("link", { name, exact: true });
const card = (name) => page.getByRole("article", { name });
const heading = (name) => page.getByRole("heading", { level: 1, name, exact: true });

/** The id of the project whose detail page is open, from its "Modifier" link. */
async function shownProjectId() {
  const href = await link("Modifier").getAttribute("href");
  return /^\/projects\/([^/]+)\/edit$/.exec(href)[1];
}

const screenshot = (name) => program.screenshot(name);

/** Waits until the picture in `locator` has been decoded and has a size. */
async function pictureShown(locator) {
  await locator.waitFor();
  await page.waitForFunction((image) => image.complete && image.naturalWidth > 0, await locator.elementHandle());
}

let tilleulsId;

test("a new project with a cover from the dialog and a new owner opens on its detail page", async () => {
  assert.equal(await page.getByText("0 chantier actif").count(), 1);
  await link("Nouveau chantier").first().click();
  await heading("Nouveau chantier").waitFor();

  const photo = await userPhoto("facade-tilleuls.jpg");
  await harnessControl(program.harness, "dialog.script", { operation: "open", answer: photo });
  await button("Choisir une photo").click();
  await pictureShown(page.getByRole("img", { name: "Photo du chantier" }));

  await page.getByLabel("Nom du chantier *").fill("Résidence Les Tilleuls");
  await page.getByLabel("Adresse").fill("12 rue des Lilas");
  await page.getByLabel("Code postal").fill("69003");
  await page.getByLabel("Ville").fill("Lyon");
  await page.getByLabel("Notes").fill("Accès chantier par la cour.");

  await button("Choisir un maître d'ouvrage").click();
  const picker = page.getByRole("dialog", { name: "Sélection du maître d'ouvrage (MOA)" });
  await picker.getByText("Aucun MOA enregistré pour le moment.").waitFor();
  await picker.getByRole("button", { name: "Créer un nouveau MOA" }).click();
  await picker.getByLabel("Nom du MOA *").fill("SCI Horizon");
  await picker.getByLabel("Contact").fill("Anne Roux");
  await picker.getByLabel("Email").fill("anne.roux@horizon.fr");
  await picker.getByRole("button", { name: "Enregistrer ce MOA" }).click();
  await picker.waitFor({ state: "detached" });
  await button("MOA : SCI Horizon").waitFor();
  assert.equal(await page.getByText("Anne Roux · anne.roux@horizon.fr").count(), 1);
  await screenshot("projects-new");
  // Where "Créer un nouveau MOA" stands at each frame, from its first showing until the list is there.
  const positions = page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        const sample = () => {
          const create = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === "Créer un nouveau MOA");
          if (create) seen.push(create.getBoundingClientRect().top);
          if (create && document.querySelector("[role=dialog] h3")?.textContent === "MOA disponibles (1)") resolve(seen);
          else requestAnimationFrame(sample);
        };
        sample();
      }),
  );
  await button("MOA : SCI Horizon").click();
  await picker.getByRole("heading", { name: "MOA disponibles (1)" }).waitFor();
  const tops = await positions;
  assert.deepEqual(new Set(tops).size, 1, `the button moved while the owners loaded: ${tops.join(", ")}`);
  await page.screenshot({ path: "test-results/projects-owner-picker.png" });
  await picker.getByRole("button", { name: "Fermer" }).click();

  await button("Créer le chantier").click();
  await heading("Résidence Les Tilleuls").waitFor();
  tilleulsId = await shownProjectId();
  await page.getByText("Maître d'ouvrage : SCI Horizon").waitFor();
  assert.equal(await page.getByText("12 rue des Lilas — 69003 Lyon").count(), 1);
  assert.equal(await page.getByText("Actif · Aucune réunion").count(), 1);
  await pictureShown(page.getByRole("img", { name: "Photo du chantier Résidence Les Tilleuls" }));
  await screenshot("projects-detail");

  const covers = readdirSync(join(accountFolder(), "photos", "projects", tilleulsId));
  assert.equal(covers.length, 1);
  assert.match(covers[0], /^cover-[0-9a-f-]{36}\.jpg$/);
});

test("the list shows both projects as cards; search and filter narrow it", async () => {
  await link("← Chantiers").click();
  await link("Nouveau chantier").first().click();
  await page.getByLabel("Nom du chantier *").fill("Gymnase des Brotteaux");
  await page.getByLabel("Ville").fill("Villeurbanne");
  await button("Créer le chantier").click();
  await heading("Gymnase des Brotteaux").waitFor();
  await link("← Chantiers").click();

  await page.getByText("2 chantiers actifs").waitFor();
  await pictureShown(card("Résidence Les Tilleuls").getByRole("img", { name: "Photo du chantier Résidence Les Tilleuls" }));
  assert.equal(await card("Gymnase des Brotteaux").getByText("Aucune photo").count(), 1);
  assert.equal(await card("Résidence Les Tilleuls").getByText("MOA : SCI Horizon").count(), 1);
  await screenshot("projects-list");

  await page.getByRole("searchbox").fill("LYON");
  assert.deepEqual(await page.getByRole("article").evaluateAll((cards) => cards.length), 1);
  await card("Résidence Les Tilleuls").waitFor();
  await page.getByRole("combobox", { name: "Filtrer par statut" }).selectOption({ label: "En pause" });
  await page.getByRole("heading", { name: "Aucun résultat" }).waitFor();
  await page.getByRole("searchbox").fill("");
  await page.getByRole("combobox", { name: "Filtrer par statut" }).selectOption({ label: "Tous les statuts" });
  assert.equal(await page.getByRole("article").count(), 2);
});

test("an edit changes the status and the reference", async () => {
  await card("Résidence Les Tilleuls").getByRole("link", { name: "Ouvrir" }).click();
  await link("Modifier").click();
  await heading("Modifier le chantier").waitFor();
  await page.getByLabel("Référence").fill("RT-24");
  await page.getByLabel("Statut").selectOption({ label: "En pause" });
  await button("Enregistrer").click();
  await heading("Résidence Les Tilleuls").waitFor();
  await page.getByText("En pause · Aucune réunion").waitFor();
  assert.equal(await page.getByText("Réf. RT-24").count(), 1);

  await link("← Chantiers").click();
  await page.getByRole("combobox", { name: "Filtrer par statut" }).selectOption({ label: "En pause" });
  assert.deepEqual(await page.getByRole("article").evaluateAll((cards) => cards.map((c) => c.getAttribute("aria-labelledby") !== null)), [true]);
  await card("Résidence Les Tilleuls").waitFor();
  await page.getByRole("combobox", { name: "Filtrer par statut" }).selectOption({ label: "Tous les statuts" });
});

test("archive from the list, restore from the archive", async () => {
  await card("Résidence Les Tilleuls").getByRole("button", { name: "Archiver" }).click();
  await page.getByRole("dialog", { name: "Archiver le chantier" }).getByRole("button", { name: "Archiver" }).click();
  await page.getByText("1 chantier actif").waitFor();
  await link("Chantiers archivés").click();
  await heading("Chantiers archivés").waitFor();
  await page.getByText("1 élément").waitFor();
  await card("Résidence Les Tilleuls").getByRole("button", { name: "Restaurer" }).click();
  await page.getByRole("dialog", { name: "Restaurer le chantier" }).getByRole("button", { name: "Restaurer" }).click();
  await page.getByRole("heading", { name: "Aucun chantier archivé" }).waitFor();
  await link("← Chantiers actifs").click();
  await page.getByText("2 chantiers actifs").waitFor();
});

test("archive from the detail page, then delete for good: the cover file leaves the account folder", async () => {
  const coverFolder = join(accountFolder(), "photos", "projects", tilleulsId);
  const [cover] = readdirSync(coverFolder);
  await card("Résidence Les Tilleuls").getByRole("link", { name: "Ouvrir" }).click();
  await button("Archiver le chantier").click();
  await page.getByRole("dialog", { name: "Archiver le chantier" }).getByRole("button", { name: "Archiver" }).click();
  await heading("Chantiers").waitFor();
  await page.getByText("1 chantier actif").waitFor();

  await link("Chantiers archivés").click();
  // An archived project opens read-only.
  await card("Résidence Les Tilleuls").getByRole("link", { name: "Résidence Les Tilleuls" }).click();
  await page.getByText("Informations chantier").waitFor();
  assert.equal(await link("Modifier").count(), 0);
  await screenshot("projects-detail-archived");
  await link("← Chantiers").click();
  await link("Chantiers archivés").click();

  await card("Résidence Les Tilleuls").getByRole("button", { name: "Supprimer" }).click();
  const dialog = page.getByRole("dialog", { name: "Suppression définitive" });
  await dialog.getByText("Le chantier et ses fichiers locaux seront supprimés définitivement.").waitFor();
  await dialog.getByRole("button", { name: "Supprimer" }).click();
  await page.getByRole("heading", { name: "Aucun chantier archivé" }).waitFor();
  assert.equal(await page.getByRole("alert").count(), 0);
  assert.equal(existsSync(join(coverFolder, cover)), false);
  assert.deepEqual(readdirSync(coverFolder), []);
});
