// The photos of an observation in Chromium on the harness, as a new user goes:
// open the editor of an observation with two photos, annotate one (an arrow
// and a labelled frame) and find the marks burnt into a JPEG, change and then
// remove the marks; caption, PDF size, inclusion, order, rotation and removal
// in the gallery; a new observation saved with two waiting photos.
// Screenshots go to test-results/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { harnessControl } from "../harness/harness.mjs";
import { openFixtureMeeting } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

/** Every file under `folder` whose path matches. */
function filesUnder(folder, pattern) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && pattern.test(join(entry.parentPath, entry.name)))
    .map((entry) => join(entry.parentPath, entry.name));
}

/** The colour of one pixel of an image file, as [r, g, b]. */
function pixel(path, x, y) {
  const text = execFileSync("convert", [path, "-format", `%[pixel:p{${x},${y}}]`, "info:"], { encoding: "utf8" });
  return text.match(/\d+/g).slice(0, 3).map(Number);
}

describe("photo galleries", () => {
  let program;
  let page;
  let harness;
  before(async () => {
    program = await openFixtureMeeting();
    ({ page, harness } = program);
  });
  after(() => program?.close());

  const editor = () => page.getByRole("region", { name: "Modifier l'observation" });
  const cards = () => editor().getByRole("list", { name: "Photos" }).getByRole("listitem");
  const dialog = () => page.getByRole("dialog", { name: "Annoter la photo" });
  const annotated = () => filesUnder(harness.folders.data, /\/reports\/annotations\/projects\/[^/]+\/[0-9a-f-]{36}-annotated\.jpg$/);

  /** Drags over the picture in the editor, from one fraction of it to another. */
  async function drag(from, to) {
    const box = await dialog().getByRole("img", { name: "Photo à annoter" }).boundingBox();
    await page.mouse.move(box.x + from[0] * box.width, box.y + from[1] * box.height);
    await page.mouse.down();
    await page.mouse.move(box.x + ((from[0] + to[0]) / 2) * box.width, box.y + ((from[1] + to[1]) / 2) * box.height);
    await page.mouse.move(box.x + to[0] * box.width, box.y + to[1] * box.height);
    await page.mouse.up();
  }

  async function openAnnotation() {
    await cards().first().getByRole("button", { name: "Annoter" }).click();
    await dialog().getByRole("img", { name: "Photo à annoter" }).waitFor();
  }

  test("opens the observation with its two photos", async () => {
    await page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /^Observations/ }).click();
    await page.getByRole("listitem", { name: "Reprendre l'enduit du préau", exact: true }).getByRole("button", { name: "Éditer" }).click();
    await editor().getByRole("heading", { name: "Photos de l'observation" }).waitFor();
    await cards().nth(1).getByRole("img").waitFor({ timeout: 30_000 });
    assert.equal(await cards().count(), 2);
    assert.equal(await cards().first().getByRole("button", { name: "Monter" }).isDisabled(), true);
    assert.equal(await cards().last().getByRole("button", { name: "Descendre" }).isDisabled(), true);
  });

  test("draws an arrow and a labelled frame, and burns them into a JPEG", async () => {
    await openAnnotation();
    await drag([0.1, 0.1], [0.7, 0.1]);
    // A click makes no mark.
    await drag([0.3, 0.3], [0.3, 0.3]);
    await dialog().getByRole("button", { name: "Cadre" }).click();
    await drag([0.5, 0.6], [0.7, 0.8]);
    // The label is typed but not applied: saving applies it.
    await dialog().getByLabel("Libellé (optionnel)").fill("Fissure");
    assert.deepEqual(await dialog().getByRole("list", { name: "Annotations" }).getByRole("listitem").allTextContents(), ["Flèche 1×", "Cadre 2×"]);
    await page.screenshot({ path: "test-results/photo-annotation-editor.png" });
    await dialog().getByRole("button", { name: "Enregistrer" }).click();
    await dialog().waitFor({ state: "detached" });
    const [copy] = annotated();
    assert.ok(copy, "the annotated copy is written");
    // The arrow runs through the sky at y = 0.1 of a 1600 x 1200 photo.
    const [r, g, b] = pixel(copy, 480, 120);
    assert.ok(r > 180 && g < 90 && b < 90, `red arrow pixel, got ${[r, g, b]}`);
    assert.deepEqual(pixel(copy, 480, 60).map((c) => c > 120), [true, true, true], "the sky around it is untouched");
  });

  test("reopens with the stored marks, deletes one, then all of them", async () => {
    await openAnnotation();
    const marks = dialog().getByRole("list", { name: "Annotations" });
    assert.deepEqual(await marks.getByRole("button", { name: /^(Flèche|Fissure)/ }).allTextContents(), ["Flèche 1", "Fissure"]);
    await marks.getByRole("button", { name: "Supprimer Flèche 1" }).click();
    await dialog().getByRole("button", { name: "Enregistrer" }).click();
    await dialog().waitFor({ state: "detached" });

    await openAnnotation();
    assert.deepEqual(await marks.getByRole("button", { name: /^Supprimer / }).count(), 1);
    const [copy] = annotated();
    const written = statSync(copy).mtimeMs;
    // Nothing selected: "Supprimer" takes the last mark.
    await dialog().getByRole("button", { name: "Supprimer", exact: true }).click();
    assert.equal(await marks.count(), 0);
    await dialog().getByRole("button", { name: "Enregistrer" }).click();
    await dialog().waitFor({ state: "detached" });
    assert.equal(statSync(copy).mtimeMs, written, "no file is written without marks");
    await openAnnotation();
    assert.equal(await marks.count(), 0);
    await dialog().getByRole("button", { name: "Fermer" }).click();
  });

  test("changes caption, PDF size and inclusion, moves, rotates and removes photos", async () => {
    const first = cards().first();
    const firstName = await first.getAttribute("aria-label");
    await first.getByLabel("Légende").fill("Préau côté cour");
    await first.getByLabel("Légende").press("Tab");
    await cards().first().and(page.getByRole("listitem", { name: "Préau côté cour" })).waitFor();
    const captioned = page.getByRole("listitem", { name: "Préau côté cour" });
    await captioned.getByRole("group", { name: "Taille PDF" }).getByRole("button", { name: "Grande" }).click();
    await captioned.getByRole("button", { name: "Grande", pressed: true }).waitFor();
    // The box follows the stored value once the list is read again.
    await captioned.getByRole("checkbox", { name: "Inclure au PDF" }).click();
    await captioned.getByRole("checkbox", { name: "Inclure au PDF", checked: false }).waitFor();

    await captioned.getByRole("button", { name: "Descendre" }).click();
    await cards().last().and(captioned).waitFor();
    assert.notEqual(await cards().first().getAttribute("aria-label"), firstName);

    // Only the finished copies: the writer's temporary file is hidden and renamed once whole.
    const rotatedCopies = () => filesUnder(harness.folders.data, /\/photos\/rotated\/[^./][^/]*\.jpg$/);
    const rotatedBefore = rotatedCopies().length;
    await captioned.getByRole("button", { name: "Pivoter 90°" }).click();
    await captioned.getByRole("button", { name: "Pivoter 90°" }).and(page.locator(":enabled")).waitFor();
    for (let i = 0; i < 100 && rotatedCopies().length === rotatedBefore; i++) await page.waitForTimeout(100);
    const [rotated] = rotatedCopies();
    assert.equal(execFileSync("identify", ["-format", "%wx%h", rotated], { encoding: "utf8" }), "1200x1600");
    await editor().getByRole("heading", { name: "Photos de l'observation" }).evaluate((heading) => heading.scrollIntoView({ block: "start" }));
    await page.screenshot({ path: "test-results/photo-gallery.png" });

    page.once("dialog", (question) => {
      assert.equal(question.message(), "Supprimer cette photo ?");
      void question.accept();
    });
    await captioned.getByRole("button", { name: "Retirer" }).click();
    await captioned.waitFor({ state: "detached" });
    assert.equal(await cards().count(), 1);
  });

  test("saves a new observation with two waiting photos into its folder", async () => {
    await editor().getByRole("button", { name: "Annuler" }).click();
    await page.getByRole("button", { name: "+ Nouvelle observation" }).first().click();
    const folder = join(harness.home, "Pictures", "chantier");
    mkdirSync(folder, { recursive: true });
    const paths = ["nord.jpg", "sud.jpg"].map((name, index) => {
      const path = join(folder, name);
      execFileSync("convert", ["-size", "800x600", `gradient:${index ? "#1d4ed8-#f59e0b" : "#7c2d12-#fde68a"}`, path]);
      return path;
    });
    await harnessControl(harness, "dialog.script", { operation: "open", answer: paths });
    const form = page.getByRole("region", { name: "Nouvelle observation" });
    await form.getByRole("button", { name: "Joindre des photos" }).click();
    await form.getByRole("list", { name: "Photos à joindre" }).getByRole("img", { name: "sud.jpg" }).waitFor();
    await page.screenshot({ path: "test-results/photo-pending.png" });
    const before = new Set(readdirSync(join(harness.folders.data), { recursive: true }));
    await form.getByLabel("Texte brut *").fill("Fissures sur les deux pignons");
    await form.getByRole("button", { name: "Ajouter l'observation" }).click();
    await page.getByRole("listitem", { name: "Fissures sur les deux pignons", exact: true }).waitFor();
    const added = readdirSync(harness.folders.data, { recursive: true }).filter((path) => !before.has(path) && /\/photos\/observations\/[0-9a-f-]{36}\/[^/]+\.jpg$/.test(`/${path}`));
    assert.equal(added.length, 2, `two files in the new observation's folder: ${added}`);
    assert.equal(new Set(added.map((path) => path.split("/").slice(0, -1).join("/"))).size, 1);
  });
});
