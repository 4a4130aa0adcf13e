// The documents section of an inspection session in Chromium on the harness,
// as a new user goes: generate the PV as PDF and Word, send the PDF (the mail
// hand-off recorded by the harness), declare it sent, see the reference made
// final and the document locked, see an altered file refused, then sign with
// the mouse (a tap is not a signature), in a wide and a narrow window, import
// a signature image, and record a refusal. Screenshots go to test-results/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { harnessControl } from "../harness/harness.mjs";
import { openGallery } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

/** A generation prints through a browser: allow for a busy machine. */
const GENERATION = { timeout: 120_000 };

/** Every file under `folder` whose name passes `keep`. */
function findFiles(folder, keep) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && keep(entry.name, entry.parentPath))
    .map((entry) => join(entry.parentPath, entry.name));
}

describe("OPR documents section", () => {
  let program;
  let page;
  let harness;
  let pdfPath;
  let docxPath;
  before(async () => {
    program = await openGallery("view=opr-documents");
    ({ page, harness } = program);
    await page.getByRole("heading", { name: "Documents OPR" }).waitFor({ timeout: 60_000 });
  });
  after(() => program?.close());

  const alert = () => page.getByRole("alert");
  const status = (text) => page.getByRole("status").filter({ hasText: text });
  const versionRow = (n) => page.getByRole("listitem", { name: `v${n}`, exact: true });
  const signatures = () => page.locator("section").filter({ has: page.getByRole("heading", { name: "Signatures" }) }).last();
  const proofFiles = () => findFiles(harness.folders.data, (name, folder) => name.endsWith(".png") && folder.endsWith("/signatures"));
  const pngPixels = (path, points) => page.evaluate(([file, at]) => window.oprGallery.pngPixels(file, at), [path, points]);

  /** The points of the bitmap's middle column around its centre line, where every stroke below crosses. */
  const MIDDLE = Array.from({ length: 81 }, (_, i) => [450, 110 + i]);
  const inked = (alphas) => alphas.some((alpha) => alpha > 0);

  /** The surface is shown at its bitmap's 3:1 shape. */
  const assertThreeToOne = (box) => assert.ok(Math.abs(box.width / box.height - 3) < 0.02, `shown ${box.width} x ${box.height}`);

  /** Draws a stroke across the middle of the signature surface with the mouse; gives the surface's box. */
  async function drawStroke() {
    const pad = signatures().getByRole("img", { name: "Zone de signature" });
    await pad.scrollIntoViewIfNeeded();
    const box = await pad.boundingBox();
    await page.mouse.move(box.x + box.width * 0.1, box.y + box.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 12; step++) await page.mouse.move(box.x + box.width * (0.1 + step * 0.065), box.y + box.height / 2 + (step % 2 ? 12 : -12));
    await page.mouse.up();
    return box;
  }

  test("shows the section before any generation: recipients with an address, every participant as signer", async () => {
    await page.getByText("Aucun document généré.").waitFor();
    const recipients = page.getByRole("group", { name: "Destinataires participants" }).getByRole("button");
    assert.deepEqual(await recipients.allTextContents(), ["Paul Martin · paul@plomberie-martin.fr", "Claire Martin · claire.martin@archipel.fr"]);
    assert.equal(await signatures().getByRole("button", { name: "Ville de Lyon" }).count(), 1);
    assert.equal(await signatures().getByText("signature manuscrite simple, non qualifiée eIDAS").isVisible(), true);
    await page.getByRole("button", { name: "Entreprises", exact: true }).click();
    await page.getByRole("button", { name: "Générer PDF + Word" }).click();
    await alert().filter({ hasText: "Sélectionnez au moins une entreprise." }).waitFor();
    assert.deepEqual(await page.getByRole("group", { name: "Entreprises à générer" }).getByRole("button").allTextContents(), ["Plomberie Martin"]);
    await page.getByRole("button", { name: "Global", exact: true }).click();
    await program.screenshot("opr-documents-empty");
  });

  test("generates the PV as a PDF version 1 and a Word version 2, each with its hash", async () => {
    await page.getByRole("button", { name: "Générer PDF + Word" }).click();
    await status("1 document(s) généré(s) en PDF et Word.").waitFor(GENERATION);
    assert.match(await versionRow(1).textContent(), /^v1 · PDF · \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}[0-9a-f]{64}/);
    assert.match(await versionRow(2).textContent(), /^v2 · Word · /);
    [pdfPath] = findFiles(harness.folders.data, (name) => name.endsWith(".pdf"));
    [docxPath] = findFiles(harness.folders.data, (name) => name.endsWith(".docx"));
    assert.match(pdfPath, /\/opr\/projects\/[0-9a-f-]{36}\/sessions\/[0-9a-f-]{36}\/documents\/[0-9a-f-]{36}\/v1\/[^/]+\.pdf$/);
    assert.ok(docxPath.includes("/v2/"));
  });

  test("sends the PDF to a participant, declared sent: reference final, document locked", async () => {
    await versionRow(1).getByRole("button", { name: "Choisir pour l’email" }).click();
    assert.equal(await versionRow(1).getByRole("button", { name: "Version sélectionnée" }).count(), 1);
    await page.getByRole("button", { name: "Claire Martin · claire.martin@archipel.fr" }).click();
    assert.equal(await page.getByLabel("Email destinataire").inputValue(), "claire.martin@archipel.fr");
    await harnessControl(harness, "email.reset");
    await page.getByRole("button", { name: "Préparer / ouvrir le client mail" }).click();
    await page.getByText("Confirmer manuellement le résultat").waitFor();
    assert.equal(await page.getByRole("button", { name: "Préparer / ouvrir le client mail" }).isDisabled(), true);
    const handOff = page.getByRole("group", { name: "Résultat de l’envoi" }).getByRole("status");
    assert.equal(await handOff.textContent(), "Client mail ouvert. PDF copié : collez-le en pièce jointe avec Ctrl+V dans le message.");
    const handed = await harnessControl(harness, "email.launched");
    assert.deepEqual(handed.clipboard, [[pdfPath]]);
    const url = new URL(handed.opened[0]);
    assert.equal(decodeURIComponent(url.pathname), "claire.martin@archipel.fr");
    assert.match(url.searchParams.get("subject"), /^Résidence Les Tilleuls - PV des OPR ABC-OPR-0001-P[A-Z0-9]+$/);
    assert.match(url.searchParams.get("body"), /\nDate de session : 12\/03\/2026\.$/);
    await page.screenshot({ path: "test-results/opr-documents-declaration.png", fullPage: true });

    await page.getByRole("button", { name: "Envoyé", exact: true }).click();
    await status("Résultat de diffusion enregistré.").waitFor();
    await versionRow(1).getByText(/^Envoyé déclaré · claire\.martin@archipel\.fr · \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}$/).waitFor();
    await page.getByRole("button", { name: "Relire la session" }).click();
    await page.getByText("Référence : ABC-OPR-0001", { exact: true }).waitFor();
    const locked = await page.evaluate(async () => {
      const [document] = await window.oprGallery.documents();
      const rename = await window.oprGallery.renameDocument(document.id).then(
        () => "renamed",
        (error) => error.message,
      );
      return { locked: await window.oprGallery.documentLocked(document.id), rename };
    });
    assert.deepEqual(locked, { locked: true, rename: "Document OPR immuable après diffusion ou signature." });
  });

  test("where the mail program takes attachments it gets the file, and the panel says so; a cancelled declaration stores nothing", async () => {
    await harnessControl(harness, "email.reset");
    await harnessControl(harness, "email.script_attachments", { accept: true });
    await page.getByRole("button", { name: "Préparer / ouvrir le client mail" }).click();
    await page.getByRole("group", { name: "Résultat de l’envoi" }).getByRole("status").filter({ hasText: "Client mail ouvert : fichier joint au message." }).waitFor();
    const handed = await harnessControl(harness, "email.launched");
    assert.deepEqual([handed.composed.length, handed.composed[0].slice(-2), handed.clipboard, handed.opened], [1, ["--attach", pdfPath], [], []]);
    await harnessControl(harness, "email.reset");
    await page.getByRole("button", { name: "Annulé", exact: true }).click();
    await status("Diffusion annulée, aucune trace créée.").waitFor();
    assert.equal(await page.getByText("Confirmer manuellement le résultat").count(), 0);
    assert.equal(await versionRow(1).getByText(/^(Envoyé|Échec) déclaré/).count(), 1);
  });

  test("where neither the clipboard nor a file manager takes the PDF, the panel says no folder opened, with the PDF's path on its own line", async () => {
    await harnessControl(harness, "email.reset");
    await harnessControl(harness, "email.script_clipboard_failure", { fail: true });
    await harnessControl(harness, "email.script_file_manager_failure", { error: "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur" });
    await page.getByRole("button", { name: "Préparer / ouvrir le client mail" }).click();
    const handOff = page.getByRole("group", { name: "Résultat de l’envoi" }).getByRole("status");
    await handOff.filter({ hasText: "Fichier à joindre" }).waitFor();
    assert.deepEqual((await handOff.innerText()).split("\n"), [
      "Client mail ouvert. Joignez le PDF à la main (pièce jointe non auto).",
      "Impossible d'ouvrir le dossier du PDF : aucune application n'est définie pour ouvrir cet élément sur cet ordinateur",
      `Fichier à joindre : ${pdfPath}`,
    ]);
    assert.ok(await handOff.evaluate((line) => line.scrollWidth <= line.clientWidth), "the long path wraps inside its card");
    await handOff.scrollIntoViewIfNeeded();
    await page.screenshot({ path: "test-results/opr-documents-no-file-manager.png" });
    await harnessControl(harness, "email.reset");
    await page.getByRole("button", { name: "Annulé", exact: true }).click();
    await status("Diffusion annulée, aucune trace créée.").waitFor();
  });

  test("an altered Word file blocks the sending and the opening, and its copy is still saved", async () => {
    appendFileSync(docxPath, "x");
    await versionRow(2).getByRole("button", { name: "Choisir pour l’email" }).click();
    await harnessControl(harness, "email.reset");
    await page.getByRole("button", { name: "Préparer / ouvrir le client mail" }).click();
    await alert().filter({ hasText: "Envoi bloqué : fichier altéré." }).waitFor();
    assert.deepEqual(await harnessControl(harness, "email.launched"), { clipboard: [], opened: [], shown: [], composed: [] });
    await harnessControl(harness, "opener.reset");
    await versionRow(2).getByRole("button", { name: "Ouvrir", exact: true }).click();
    await alert().filter({ hasText: "Opération bloquée : fichier altéré." }).waitFor();
    assert.deepEqual(await harnessControl(harness, "opener.opened"), []);
    const copy = join(harness.home, "Documents", "pv-copie.docx");
    mkdirSync(join(harness.home, "Documents"), { recursive: true });
    await harnessControl(harness, "dialog.script", { operation: "save", answer: copy });
    await versionRow(2).getByRole("button", { name: "Enregistrer une copie" }).click();
    await page.waitForTimeout(500);
    assert.deepEqual(readFileSync(copy), readFileSync(docxPath));
    await program.screenshot("opr-documents-altered");
  });

  test("a tap is not a signature; a stroke drawn with the mouse is saved as a 900 x 300 transparent PNG", async () => {
    const card = signatures();
    await card.getByRole("button", { name: /· v1 · .+\.pdf$/ }).click();
    await card.getByRole("button", { name: "Paul Martin" }).click();
    assert.equal(await card.getByLabel("Nom du signataire").inputValue(), "Paul Martin");
    assert.equal(await card.getByLabel("Rôle").inputValue(), "Chef d’équipe");
    assert.equal(await card.getByLabel("Société").inputValue(), "Plomberie Martin");
    const pad = card.getByRole("img", { name: "Zone de signature" });
    const box = await pad.boundingBox();
    assertThreeToOne(box);
    await page.mouse.click(box.x + 200, box.y + 90);
    await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
    await card.getByRole("alert").filter({ hasText: "Tracez la signature." }).waitFor();

    await drawStroke();
    await page.screenshot({ path: "test-results/opr-signature-stroke.png" });
    await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
    await card.getByText(/· v1 · Dessiner$/).waitFor();
    await card.getByText("Paul Martin · Chef d’équipe · Plomberie Martin").waitFor();
    const [proof] = proofFiles();
    const pixels = await pngPixels(proof, [[0, 0], [899, 299], ...MIDDLE]);
    assert.equal(pixels.width, 900);
    assert.equal(pixels.height, 300);
    assert.deepEqual(pixels.alphas.slice(0, 2), [0, 0]);
    assert.ok(inked(pixels.alphas.slice(2)), "the stroke crosses the middle of the bitmap");
  });

  test("a circle drawn round is stored round, in a wide and in a narrow window", async () => {
    const card = signatures();
    for (const width of [1280, 760]) {
      await page.setViewportSize({ width, height: 900 });
      const before = new Set(proofFiles());
      const pad = card.getByRole("img", { name: "Zone de signature" });
      await pad.scrollIntoViewIfNeeded();
      const box = await pad.boundingBox();
      assertThreeToOne(box);
      const radius = box.height * 0.35;
      const [cx, cy] = [box.x + box.width / 2, box.y + box.height / 2];
      await page.mouse.move(cx + radius, cy);
      await page.mouse.down();
      for (let step = 1; step <= 72; step++) await page.mouse.move(cx + radius * Math.cos((step * Math.PI) / 36), cy + radius * Math.sin((step * Math.PI) / 36));
      await page.mouse.up();
      await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
      await card.getByText(/· v1 · Dessiner$/).nth(before.size).waitFor();
      const [proof] = proofFiles().filter((path) => !before.has(path));
      const across = Array.from({ length: 900 }, (_, x) => [x, 150]);
      const down = Array.from({ length: 300 }, (_, y) => [450, y]);
      const { alphas } = await pngPixels(proof, [...across, ...down]);
      const span = (values) => values.findLastIndex((a) => a > 0) - values.findIndex((a) => a > 0);
      const [wide, high] = [span(alphas.slice(0, 900)), span(alphas.slice(900))];
      assert.ok(Math.abs(wide - high) <= 8, `stored ${wide} wide and ${high} high at ${width} px`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test("a cleared stroke, or one left behind by choosing another kind, is no signature", async () => {
    const card = signatures();
    for (const leave of [
      () => card.getByRole("button", { name: "Effacer le tracé" }).click(),
      async () => {
        await card.getByRole("button", { name: "Importer", exact: true }).click();
        await card.getByRole("button", { name: "Dessiner", exact: true }).click();
      },
    ]) {
      await drawStroke();
      await leave();
      await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
      await card.getByRole("alert").filter({ hasText: "Tracez la signature." }).waitFor();
      const blank = await card.getByRole("img", { name: "Zone de signature" }).evaluate((canvas) => {
        const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
        return data.every((value) => value === 0);
      });
      assert.equal(blank, true);
    }
  });

  test("in a narrow window the surface is smaller on screen and the PNG is still 900 x 300", async () => {
    await page.setViewportSize({ width: 760, height: 900 });
    const before = new Set(proofFiles());
    const box = await drawStroke();
    assert.ok(box.width < 600, `shown width ${box.width}`);
    await page.screenshot({ path: "test-results/opr-signature-narrow.png" });
    await signatures().getByRole("button", { name: "Enregistrer la trace immuable" }).click();
    await signatures().getByText(/· v1 · Dessiner$/).nth(before.size).waitFor();
    const [proof] = proofFiles().filter((path) => !before.has(path));
    const pixels = await pngPixels(proof, [[0, 0], [450, 20], ...MIDDLE]);
    assert.deepEqual([pixels.width, pixels.height, pixels.alphas[0], pixels.alphas[1]], [900, 300, 0, 0]);
    assert.ok(inked(pixels.alphas.slice(2)), "the stroke lands where the mouse went, scaled to the bitmap");
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test("imports a WebP signature at its own size; refuses a file that is no image and one too large to decode", async () => {
    const card = signatures();
    const folder = join(harness.home, "Pictures");
    mkdirSync(folder, { recursive: true });
    const webp = join(folder, "signature.webp");
    execFileSync("convert", ["-size", "320x120", "xc:#1e3a8a", webp]);
    const text = join(folder, "notes.png");
    writeFileSync(text, "pas une image");
    const huge = join(folder, "immense.png");
    execFileSync("convert", ["-size", "9000x20", "xc:#000000", huge]);

    await card.getByRole("button", { name: "Importer", exact: true }).click();
    for (const [path, message] of [
      [text, "Image de signature illisible."],
      [huge, "Export PNG impossible."],
    ]) {
      await harnessControl(harness, "dialog.script", { operation: "open", answer: path });
      await card.getByRole("button", { name: /^(Choisir une image|Image sélectionnée)$/ }).click();
      await card.getByRole("button", { name: "Image sélectionnée" }).waitFor();
      await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
      await card.getByRole("alert").filter({ hasText: message }).waitFor();
    }
    const before = new Set(proofFiles());
    await harnessControl(harness, "dialog.script", { operation: "open", answer: webp });
    await card.getByRole("button", { name: "Image sélectionnée" }).click();
    await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
    await card.getByText(/· v1 · Importer$/).waitFor();
    assert.equal(await card.getByRole("button", { name: "Choisir une image" }).count(), 1);
    const [proof] = proofFiles().filter((path) => !before.has(path));
    const pixels = await pngPixels(proof, [[10, 10]]);
    assert.deepEqual([pixels.width, pixels.height, pixels.alphas[0]], [320, 120, 255]);
  });

  test("a refusal needs its reason, and the history shows it", async () => {
    const card = signatures();
    await card.getByRole("button", { name: "Refus", exact: true }).click();
    await card.getByLabel("Nom du signataire").fill("Jean Dupont");
    await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
    await card.getByRole("alert").filter({ hasText: "Le motif du refus est obligatoire." }).waitFor();
    await card.getByLabel("Motif du refus *").fill("Réserves non acceptées");
    await card.getByRole("button", { name: "Enregistrer la trace immuable" }).click();
    await card.getByText(/· v1 · Refus$/).waitFor();
    await card.getByText("Jean Dupont · Chef d’équipe · Plomberie Martin").waitFor();
    await card.getByText(/ · Réserves non acceptées$/).waitFor();
    assert.equal(await card.getByLabel("Motif du refus *").inputValue(), "");
    await program.screenshot("opr-signature-history");
  });
});
