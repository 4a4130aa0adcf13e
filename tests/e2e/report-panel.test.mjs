// The report section of the meeting page in Chromium on the harness, as a new
// user goes: unfold « Compte rendu », add end photos through the file dialog,
// generate the PDF (after the attendance question), look at it, open it, save
// a copy, show it in its folder, regenerate after a change, and see a failed
// print keep the earlier PDF. PDF pages are drawn with pdftoppm into
// test-results/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { harnessControl } from "../harness/harness.mjs";
import { openFixtureMeeting } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

const PDF_NAME = "Groupe-scolaire-Jean-Moulin_10-03-2026_Compte-rendu-02.pdf";
const NO_BROWSER = "Chromium (ou Google Chrome) est requis pour générer le PDF (moteur Chromium, parité mobile).";
/** A generation shrinks every photo and starts a browser: allow for a busy machine. */
const GENERATION = { timeout: 120_000 };

/** Every file under `folder` whose name is `name`. */
function findFiles(folder, name) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name === name)
    .map((entry) => join(entry.parentPath, entry.name));
}

const pdfText = (path) => execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });

/** Draws page `page` of the PDF into test-results/<name>.png. */
function drawPage(path, page, name) {
  execFileSync("pdftoppm", ["-png", "-r", "70", "-f", String(page), "-l", String(page), "-singlefile", path, join("test-results", name)]);
}

describe("report panel", () => {
  let program;
  let page;
  let harness;
  let reportPath;
  before(async () => {
    program = await openFixtureMeeting();
    ({ page, harness } = program);
  });
  after(() => program?.close());

  const banner = (title) => page.getByRole("status").filter({ hasText: title });

  test("unfolds with the HTML preview, in a frame where nothing runs", async () => {
    await page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /^Compte rendu/ }).click();
    await page.getByRole("heading", { name: "Compte rendu", exact: true }).waitFor();
    const frame = page.getByTitle("Aperçu HTML du compte rendu");
    await frame.waitFor({ timeout: 60_000 });
    assert.equal(await frame.getAttribute("sandbox"), "allow-same-origin allow-modals");
    const report = page.frameLocator('iframe[title="Aperçu HTML du compte rendu"]');
    await report.getByRole("cell", { name: "Reprendre l'enduit du préau" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Aperçu PDF" }).isDisabled(), true);
    assert.equal(await page.getByText("Aucune photo de fin de CR.").isVisible(), true);
  });

  test("adds end photos through the file dialog", async () => {
    const folder = join(harness.home, "Pictures");
    mkdirSync(folder, { recursive: true });
    const photos = ["facade.jpg", "cour.jpg"].map((name, index) => {
      const path = join(folder, name);
      execFileSync("convert", ["-size", "2400x1800", `gradient:${index ? "#1d4ed8-#f59e0b" : "#7c2d12-#fde68a"}`, "-quality", "90", path]);
      return path;
    });
    await harnessControl(harness, "dialog.script", { operation: "open", answer: photos });
    await page.getByRole("button", { name: "Importer des photos" }).click();
    const list = page.getByRole("region", { name: "Photos de fin de CR" });
    await list.getByRole("img").nth(1).waitFor({ timeout: 30_000 });
    assert.equal(await list.getByRole("img").count(), 2);
  });

  test("asks about the attendance, then generates the PDF into the meeting's report folder", async () => {
    await page.getByRole("button", { name: "Générer le PDF" }).click();
    const question = page.getByRole("dialog", { name: "Présences non vérifiées" });
    await question.waitFor();
    await page.screenshot({ path: "test-results/report-attendance-question.png" });
    await question.getByRole("button", { name: "Générer quand même" }).click();
    assert.equal(await page.getByRole("button", { name: "Génération PDF…" }).isDisabled(), true);
    await banner("PDF généré avec succès").waitFor(GENERATION);
    assert.equal(await banner("PDF généré avec succès").getByText(PDF_NAME).isVisible(), true);
    await page.getByText(new RegExp(`^Dernier PDF : ${PDF_NAME.replaceAll(".", "\\.")} — `)).waitFor();
    assert.equal(await page.getByRole("button", { name: /^Compte rendu/ }).first().textContent(), "Compte rendu PDF prêt");
    await page.screenshot({ path: "test-results/report-generated.png", fullPage: true });

    [reportPath] = findFiles(harness.folders.data, PDF_NAME);
    assert.ok(reportPath, "the PDF is stored");
    assert.match(reportPath, /\/reports\/projects\/[0-9a-f-]{36}\/meetings\/[0-9a-f-]{36}\/[^/]+\.pdf$/);
    const text = pdfText(reportPath);
    assert.match(text, /COMPTE RENDU DE CHANTIER N°2/);
    assert.match(text, /Page 1/);
    assert.match(text, /Document généré avec Corvalinde/);
    assert.match(text, /Reprendre l'enduit du préau/);
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [reportPath], { encoding: "utf8" }))[1]);
    drawPage(reportPath, 1, "report-pdf-page-1");
    drawPage(reportPath, 2, "report-pdf-page-2");
    drawPage(reportPath, pages, "report-pdf-last-page");
  });

  test("shows the PDF's pages in the preview", async () => {
    await page.getByRole("button", { name: "Aperçu PDF" }).click();
    const pages = page.getByRole("document", { name: "Aperçu PDF du compte rendu" });
    await pages.getByRole("img", { name: "Page 1" }).waitFor({ timeout: 30_000 });
    // pdf.js drew something: the page is not blank.
    const inked = await pages.getByRole("img", { name: "Page 1" }).evaluate((canvas) => {
      const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      let dark = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 300) dark += 1;
      return dark;
    });
    assert.ok(inked > 1000, `ink on page 1: ${inked}`);
    await pages.scrollIntoViewIfNeeded();
    await page.screenshot({ path: "test-results/report-pdf-preview.png" });
    await page.getByRole("button", { name: "Aperçu HTML" }).click();
  });

  test("opens the PDF, saves a copy and shows it in its folder", async () => {
    await harnessControl(harness, "opener.reset");
    await page.getByRole("button", { name: "Ouvrir le PDF" }).first().click();
    await page.waitForTimeout(300);
    const copy = join(harness.home, "Documents", "copie.pdf");
    mkdirSync(join(harness.home, "Documents"), { recursive: true });
    await harnessControl(harness, "dialog.script", { operation: "save", answer: copy });
    await page.getByRole("button", { name: "Enregistrer le PDF sous…" }).click();
    await banner("Information").getByText("PDF enregistré.").waitFor();
    assert.equal(statSync(copy).size, statSync(reportPath).size);
    await page.getByRole("button", { name: "Afficher dans le dossier" }).click();
    await banner("Information").getByText("Dossier ouvert.").waitFor();
    assert.deepEqual(await harnessControl(harness, "opener.opened"), [
      { operation: "open_path", target: reportPath },
      { operation: "reveal_item_in_dir", target: reportPath },
    ]);
    // A cancelled save dialog says nothing.
    await banner("Information").getByRole("button", { name: "Fermer le message" }).click();
    await harnessControl(harness, "dialog.script", { operation: "save", answer: null });
    await page.getByRole("button", { name: "Enregistrer le PDF sous…" }).click();
    await page.waitForTimeout(500);
    assert.equal(await page.getByRole("alert").count(), 0);
    assert.equal(await banner("Information").count(), 0);
  });

  test("regenerates after a change of the next meeting's time, under the same name, one report only", async () => {
    assert.match(pdfText(reportPath), /Prochaine réunion le 17-03-2026 à 9h /);
    const form = page.getByRole("region", { name: "Informations du compte rendu" });
    await form.getByRole("button", { name: "Modifier" }).click();
    await page.getByLabel("Prochaine réunion (heure)").fill("14:30");
    await page.getByRole("button", { name: "Enregistrer le CR" }).click();
    await form.getByText("Prochaine réunion : 2026-03-17 à 14:30").waitFor();
    await page.getByRole("button", { name: "Générer le PDF" }).click();
    await page.getByRole("dialog", { name: "Présences non vérifiées" }).getByRole("button", { name: "Générer quand même" }).click();
    await page.getByRole("button", { name: "Générer le PDF" }).waitFor(GENERATION);
    await banner("PDF généré avec succès").waitFor();
    assert.deepEqual(findFiles(harness.folders.data, PDF_NAME), [reportPath]);
    assert.deepEqual(readdirSync(join(reportPath, "..")), [PDF_NAME]);
    assert.match(pdfText(reportPath), /Prochaine réunion le 17-03-2026 à 14h30 /);
  });

  test("a print that fails (no browser found) keeps the earlier PDF and says why", async () => {
    const before = statSync(reportPath).mtimeMs;
    // This machine has a browser: the host's answer for one without is played back.
    await page.route("**/ipc/print_html_to_pdf", (route) => route.fulfill({ status: 500, contentType: "text/plain", body: NO_BROWSER }));
    await page.getByRole("button", { name: "Générer le PDF" }).click();
    await page.getByRole("dialog", { name: "Présences non vérifiées" }).getByRole("button", { name: "Générer quand même" }).click();
    const alert = page.getByRole("alert").filter({ hasText: "Action impossible" });
    await alert.waitFor(GENERATION);
    assert.equal(await alert.getByText(`Rendu PDF Chromium échoué: ${NO_BROWSER}`).isVisible(), true);
    await page.unroute("**/ipc/print_html_to_pdf");
    assert.equal(existsSync(reportPath), true);
    assert.equal(statSync(reportPath).mtimeMs, before);
    await page.getByText(new RegExp(`^Dernier PDF : ${PDF_NAME.replaceAll(".", "\\.")}`)).waitFor();
    await alert.scrollIntoViewIfNeeded();
    await page.screenshot({ path: "test-results/report-print-failed.png" });
  });
});

describe("e-mail panel", () => {
  let program;
  let page;
  let harness;
  let reportPath;
  before(async () => {
    program = await openFixtureMeeting();
    ({ page, harness } = program);
  });
  after(() => program?.close());

  test("fills the e-mail from the meeting, hands it over with the PDF on the clipboard, and marks report and meeting as sent", async () => {
    await page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: /^Compte rendu/ }).click();
    await page.getByRole("button", { name: "Générer le PDF" }).click();
    await page.getByRole("dialog", { name: "Présences non vérifiées" }).getByRole("button", { name: "Générer quand même" }).click();
    await page.getByRole("status").filter({ hasText: "PDF généré avec succès" }).waitFor(GENERATION);
    reportPath = findFiles(harness.folders.data, PDF_NAME)[0];

    await page.getByRole("button", { name: /^Envoi par email/ }).click();
    await page.getByText(`PDF disponible : ${PDF_NAME}`).waitFor();
    const subject = page.getByLabel("Objet");
    await page.waitForFunction(() => document.querySelector("input[value*='Compte rendu de chantier']") !== null);
    assert.match(await subject.inputValue(), /^Groupe scolaire Jean Moulin - Compte rendu de chantier n°2$/);
    await page.getByLabel("Cc", { exact: true }).fill("moe@exemple.fr");
    await page.getByLabel("Corps").evaluate((body) => body.scrollIntoView());
    await page.screenshot({ path: "test-results/email-panel-filled.png" });

    await harnessControl(harness, "email.reset");
    await page.getByRole("button", { name: "Ouvrir le client mail" }).click();
    const info = page.getByRole("status").filter({ hasText: "Rapport marqué comme envoyé." });
    await info.waitFor({ timeout: 30_000 });
    const launched = await harnessControl(harness, "email.launched");
    assert.deepEqual(launched.clipboard, [[reportPath]]);
    assert.equal(launched.opened.length, 1);
    assert.match(launched.opened[0], /^mailto:[^?]*\?cc=moe%40exemple\.fr&subject=Groupe%20scolaire%20Jean%20Moulin%20-%20Compte%20rendu%20de%20chantier%20n%C2%B02&body=Bonjour%2C%0A%0A/);
    await info.scrollIntoViewIfNeeded();
    await page.screenshot({ path: "test-results/email-panel-sent.png" });
    const header = page.getByRole("region", { name: "Informations du compte rendu" });
    await header.getByRole("button", { name: "Modifier" }).click();
    assert.equal(await header.getByRole("combobox", { name: /^Statut/ }).inputValue(), "sent");
  });

  test("a mail client that cannot be opened says so in French, in view, under the button, with where the PDF is", async () => {
    // What the desktop's launcher answers where no mail client is installed.
    await harnessControl(harness, "email.script_launch_failure", { error: "aucune application de messagerie n'est définie sur cet ordinateur" });
    const open = page.getByRole("button", { name: "Ouvrir le client mail" });
    await open.scrollIntoViewIfNeeded();
    await open.click();
    const alert = page.getByRole("alert").filter({ hasText: "Action impossible" });
    await alert.waitFor();
    assert.deepEqual((await alert.innerText()).split(/\n+/), [
      "Action impossible",
      "Impossible d'ouvrir le client mail : aucune application de messagerie n'est définie sur cet ordinateur",
      `Fichier à joindre : ${reportPath}`,
    ]);
    assert.ok((await selectedText(alert.getByText(reportPath, { exact: false }))).endsWith(reportPath), "the path can be selected and copied");
    await page.waitForFunction((box) => {
      const { top, bottom } = box.getBoundingClientRect();
      return top >= 0 && bottom <= window.innerHeight;
    }, await alert.elementHandle(), { timeout: 5_000 });
    const [row, shown] = [await open.locator("xpath=..").boundingBox(), await alert.boundingBox()];
    const gap = shown.y - (row.y + row.height);
    assert.ok(gap >= 0 && gap < 40, `the failure shows right under the row of buttons (${gap} px below)`);
    await page.screenshot({ path: "test-results/email-panel-failure.png" });
    await harnessControl(harness, "email.script_launch_failure", { error: null });
    await alert.getByRole("button", { name: "Fermer le message" }).click();
  });

  test("a PDF that neither the clipboard nor a file manager takes: the mail client opens, and the panel says no folder opened and where the PDF is", async () => {
    await harnessControl(harness, "email.reset");
    await harnessControl(harness, "email.script_clipboard_failure", { fail: true });
    await harnessControl(harness, "email.script_file_manager_failure", { error: "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur" });
    const open = page.getByRole("button", { name: "Ouvrir le client mail" });
    await open.scrollIntoViewIfNeeded();
    await open.click();
    const info = page.getByRole("status").filter({ hasText: "Fichier à joindre" });
    await info.waitFor({ timeout: 30_000 });
    assert.deepEqual((await info.innerText()).split(/\n+/), [
      "Information",
      "Client mail ouvert. Joignez le PDF à la main (pièce jointe non auto). Rapport marqué comme envoyé.",
      "Impossible d'ouvrir le dossier du PDF : aucune application n'est définie pour ouvrir cet élément sur cet ordinateur",
      `Fichier à joindre : ${reportPath}`,
    ]);
    await info.scrollIntoViewIfNeeded();
    // What the earlier test selected would be drawn over the banner.
    await page.evaluate(() => window.getSelection().removeAllRanges());
    await page.screenshot({ path: "test-results/email-panel-no-folder-opened.png" });
    // The path is the message's last line: a triple click there selects it.
    const message = info.getByText(reportPath, { exact: false });
    await message.click({ clickCount: 3, position: { x: 20, y: (await message.boundingBox()).height - 6 } });
    assert.ok((await page.evaluate(() => window.getSelection().toString().trim())).endsWith(reportPath), "the path can be selected and copied");
    const launched = await harnessControl(harness, "email.launched");
    assert.deepEqual([launched.opened.length, launched.shown], [1, []]);
    await harnessControl(harness, "email.reset");
  });

  test("a folder no file manager opens says where the PDF is", async () => {
    await harnessControl(harness, "opener.script_failure", { error: "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur" });
    await page.getByRole("button", { name: "Ouvrir dossier des pièces jointes" }).click();
    const alert = page.getByRole("alert").filter({ hasText: "Action impossible" });
    await alert.waitFor();
    assert.deepEqual((await alert.innerText()).split(/\n+/).slice(-2), [
      "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur",
      `Emplacement : ${reportPath}`,
    ]);
    assert.ok((await selectedText(alert.getByText(reportPath, { exact: false }))).endsWith(reportPath), "the path can be selected and copied");
    await page.screenshot({ path: "test-results/email-panel-no-file-manager.png" });
    await harnessControl(harness, "opener.reset");
  });
});

/** Selects the text of `locator` as a user's triple click does and gives what the selection holds. */
async function selectedText(locator) {
  await locator.click({ clickCount: 3 });
  return locator.page().evaluate(() => window.getSelection().toString().trim());
}
