// The whole report road in Chromium on the harness and the fake cloud, as a
// new user walks it from the sign-in form: two companies with their lots and
// e-mail addresses, a project that gives them its lots, meeting 1 with its
// attendance (one company convoked to the next meeting), two observations (one
// with a photo) and an end photo, the PDF, then the e-mail panel: the e-mail filled from the
// meeting, copied to the clipboard, handed to the mail client with the PDF on
// the clipboard; the report and the meeting read "sent". Screenshots of the
// panel go to test-results/report-road-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync } from "node:fs";
import { basename, join, relative } from "node:path";
import { after, before, test } from "node:test";

import { startFakeCloud } from "../fake-cloud/server.mjs";
import { harnessControl, waitForOpened } from "../harness/harness.mjs";
import { openProgram } from "./chromium.mjs";
import { assignLot, createCompany, signInAsDemo } from "./programSetup.mjs";

mkdirSync("test-results", { recursive: true });

const PROJECT = "Résidence Les Tilleuls";
const SUBJECT = `${PROJECT} - Compte rendu de chantier n°1`;
const PDF_NAME = "Residence-Les-Tilleuls_03-03-2026_Compte-rendu-01.pdf";
/** A generation shrinks the photo and starts a browser: allow for a busy machine. */
const GENERATION = { timeout: 120_000 };

let cloud;
let program;
let page;
let harness;
let reportPath;
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
  program = await openProgram("/");
  ({ page, harness } = program);
  await program.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: harness.url });
});
after(async () => {
  await program?.close();
  await cloud?.close();
});

const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
const heading = (name) => page.getByRole("heading", { level: 1, name, exact: true });
const banner = (title) => page.getByRole("status").filter({ hasText: title });
const sectionChip = (name) => page.getByRole("group", { name: "Sections de la réunion" }).getByRole("button", { name: new RegExp(`^${name}`) });
const emailSection = () => page.getByRole("region", { name: "Préparation email" });
const field = (label) => emailSection().getByLabel(label, { exact: true });

/**
 * Saves test-results/<name>.png of the e-mail panel as it stands in the page:
 * the content area scrolls on its own, so the window grows to hold it all.
 */
async function panelScreenshot(name) {
  const height = await page.locator(".app-content").evaluate((content) => content.scrollHeight + 56);
  await page.setViewportSize({ width: 1280, height: Math.max(800, height) });
  const box = await emailSection().boundingBox();
  await page.screenshot({ path: `test-results/${name}.png`, clip: { x: 0, y: Math.max(0, box.y - 80), width: 1280, height: box.height + 100 } });
  await page.setViewportSize({ width: 1280, height: 800 });
}

/** Every file under `folder` whose name is `name`. */
function findFiles(folder, name) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name === name)
    .map((entry) => join(entry.parentPath, entry.name));
}

/** Calls a host command through the harness, as the page's bridge does; gives its JSON answer. */
async function hostCall(command, args) {
  const answer = await fetch(`${harness.url}/ipc/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "X-Harness-Token": harness.token, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${command}: ${text}`);
  return JSON.parse(text);
}

/** Rows of the account database, read on a connection of the test's own (named apart from the program's). */
async function accountRows(query, values = []) {
  const [file] = readdirSync(harness.folders.data, { recursive: true, withFileTypes: true }).filter((entry) => /^corvalinde-desktop-u.+\.db$/.test(entry.name));
  const db = `sqlite:./${relative(join(harness.folders.data, "fr.corvalinde.desktop"), join(file.parentPath, file.name))}`;
  await hostCall("plugin:sql|load", { db });
  return hostCall("plugin:sql|select", { db, query, values });
}

/** A JPEG of the user's pictures folder, drawn as a gradient. */
function pictureFile(name, gradient) {
  const folder = join(harness.home, "Pictures");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  execFileSync("convert", ["-size", "1600x1200", `gradient:${gradient}`, "-quality", "90", path]);
  return path;
}

async function writeObservation(count, lot, text, photo = null) {
  await page.getByRole("button", { name: "+ Nouvelle observation" }).click();
  await page.getByRole("group", { name: "Lots du chantier" }).getByRole("button", { name: new RegExp(`^${lot}`) }).click();
  await page.getByLabel("Texte brut *").fill(text);
  if (photo) {
    const form = page.getByRole("region", { name: "Nouvelle observation" });
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [photo] });
    await form.getByRole("button", { name: "Joindre des photos" }).click();
    await form.getByRole("list", { name: "Photos à joindre" }).getByRole("img", { name: basename(photo) }).waitFor();
  }
  await page.keyboard.press("Control+s");
  await page.getByRole("button", { name: `Observations ${count} élément(s)` }).waitFor();
}

test("a new user signs in and sets up two companies and a project that gives them its lots", async () => {
  await signInAsDemo(page);

  const sidebar = page.getByRole("navigation", { name: "Navigation principale" });
  await sidebar.getByRole("link", { name: /Entreprises/ }).click();
  await createCompany(page, "Charpentes Alpines", "contact@charpentes-alpines.fr", "05 - Charpente / Couverture / Zinguerie");
  await createCompany(page, "Électricité Moreau", "Contact@Moreau-Elec.fr", "18 - CFO / CFA");

  await sidebar.getByRole("link", { name: "Chantiers" }).click();
  await page.getByRole("link", { name: "Nouveau chantier" }).first().click();
  await page.getByLabel("Nom du chantier *").fill(PROJECT);
  await page.getByLabel("Adresse").fill("12 rue des Lilas");
  await page.getByLabel("Code postal").fill("69003");
  await page.getByLabel("Ville").fill("Lyon");
  await button("Créer le chantier").click();
  await heading(PROJECT).waitFor();

  await page.getByRole("link", { name: /^Gestion des lots/ }).click();
  await heading(`Lots — ${PROJECT}`).waitFor();
  await assignLot(page, "05 - Charpente / Couverture / Zinguerie", "Charpentes Alpines");
  await assignLot(page, "18 - CFO / CFA", "Électricité Moreau");
  await page.getByRole("link", { name: "← Fiche chantier" }).click();
  await heading(PROJECT).waitFor();
});

test("meeting 1: the attendance with one company convoked to the next meeting, two observations, one with a photo, and an end photo", async () => {
  await page.getByRole("link", { name: /^Premier CR/ }).click();
  await heading("Nouvelle réunion").waitFor();
  await page.getByLabel("Date de réunion *").fill("2026-03-03");
  await button("Créer la réunion").click();
  await heading("Réunion n°1").waitFor();

  await sectionChip("Présences").click();
  const card = (name) => page.getByRole("article", { name });
  await button("Convoqué prochaine", card("Charpentes Alpines")).click();
  // A recorded convocation counts as the attendance's review.
  await button("Présences validées").waitFor();
  assert.equal(await button("Convoqué prochaine", card("Charpentes Alpines")).getAttribute("aria-pressed"), "true");

  await sectionChip("Observations").click();
  await writeObservation(1, "05 - Charpente", "Reprendre la noue côté cour", pictureFile("noue.jpg", "#1d4ed8-#f59e0b"));
  await writeObservation(2, "18 - CFO", "Poser les prises du préau & du hall");

  await sectionChip("Compte rendu").click();
  const photo = pictureFile("toiture.jpg", "#7c2d12-#fde68a");
  await harnessControl(harness, "dialog.script", { operation: "open", answer: [photo] });
  await page.getByRole("button", { name: /^(Ajouter|Importer) des photos$/ }).click();
  await page.getByRole("region", { name: "Photos de fin de CR" }).getByRole("img").first().waitFor({ timeout: 30_000 });
});

test("the PDF is generated with the observations and both photos", async () => {
  await button("Générer le PDF").click();
  await banner("PDF généré avec succès").waitFor(GENERATION);
  [reportPath] = findFiles(harness.folders.data, PDF_NAME);
  assert.ok(reportPath, "the PDF is stored under its name");
  const text = execFileSync("pdftotext", ["-layout", reportPath, "-"], { encoding: "utf8" });
  assert.match(text, /Reprendre la noue côté cour/);
  assert.match(text, /Poser les prises du préau & du hall/);
  const images = execFileSync("pdfimages", ["-list", reportPath], { encoding: "utf8" }).trim().split("\n").slice(2);
  assert.ok(images.length >= 2, "the observation's photo and the end photo are printed");
  assert.equal(await sectionChip("Compte rendu").textContent(), "Compte rendu PDF prêt");
});

test("the e-mail panel fills the e-mail from the meeting and copies it to the clipboard", async () => {
  await page.getByRole("button", { name: /^Envoi par email/ }).click();
  await emailSection().getByText(`PDF disponible : ${PDF_NAME}`).waitFor();
  await page.waitForFunction((subject) => [...document.querySelectorAll("input")].some((input) => input.value === subject), SUBJECT);
  assert.equal(await field("Destinataires (À)").inputValue(), "contact@charpentes-alpines.fr; Contact@Moreau-Elec.fr");
  const body = await field("Corps").inputValue();
  assert.match(body, /^Bonjour,\n\nVeuillez trouver ci-joint le compte rendu de chantier n°1 relatif à l'opération Résidence Les Tilleuls\.\n/);
  assert.match(body, /\nDate de réunion : mardi 03 mars 2026\nProchaine réunion : La prochaine réunion de chantier est programmée le mardi 10 mars 2026 à 9h sur site\.\n/);
  assert.match(body, /\nEntreprises et intervenants convoqués à la prochaine réunion :\n- Charpentes Alpines\n\n/);

  await field("Cc").fill("moe@exemple.fr");
  await field("Objet").fill(`${SUBJECT} (diffusion)`);
  const edited = `${body.trimEnd()}\nP.S. : plans & photos sur demande.`;
  await field("Corps").fill(edited);
  await button("Copier dans le presse-papiers").click();
  await banner("Information").getByText("Préparation email copiée.").waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.deepEqual(copied.split("\n").slice(0, 5), [
    "À: contact@charpentes-alpines.fr; Contact@Moreau-Elec.fr",
    "Cc: moe@exemple.fr",
    "Cci: ",
    `Objet: ${SUBJECT} (diffusion)`,
    "",
  ]);
  assert.equal(copied.split("\n").slice(5).join("\n"), edited);

  await panelScreenshot("report-road-email-filled");
});

test("the hand-off opens the mail client with the PDF on the clipboard; report and meeting read sent", async () => {
  await harnessControl(harness, "email.reset");
  await button("Ouvrir le client mail").click();
  const info = banner("Rapport marqué comme envoyé.");
  await info.waitFor({ timeout: 30_000 });
  const launched = await harnessControl(harness, "email.launched");
  assert.deepEqual(launched.clipboard, [[reportPath]]);
  assert.equal(launched.opened.length, 1);
  const mailto = new URL(launched.opened[0]);
  assert.equal(mailto.pathname, "contact@charpentes-alpines.fr;Contact@Moreau-Elec.fr");
  assert.deepEqual([...mailto.searchParams.keys()], ["cc", "subject", "body"]);
  assert.equal(mailto.searchParams.get("subject"), `${SUBJECT} (diffusion)`);
  // Its parameters are the trimmed values.
  assert.equal(mailto.searchParams.get("body"), (await field("Corps").inputValue()).trim());
  // The body's "&" is percent-encoded: it does not end the parameter.
  assert.match(launched.opened[0], /&body=Bonjour%2C%0A%0A[^&]*plans%20%26%20photos%20sur%20demande\.$/);
  await panelScreenshot("report-road-email-sent");

  // The meeting: the header form's status and the report chip; the stored report and meeting.
  const header = page.getByRole("region", { name: "Informations du compte rendu" });
  await button("Modifier", header).click();
  assert.equal(await header.getByRole("combobox", { name: /^Statut/ }).inputValue(), "sent");
  await button("Replier", header).click();
  assert.equal(await sectionChip("Compte rendu").textContent(), "Compte rendu PDF prêt");
  const [meeting] = await accountRows("SELECT id, status FROM meetings WHERE deleted_at IS NULL");
  assert.equal(meeting.status, "sent");
  const [report] = await accountRows("SELECT meeting_id, file_name, sent_at FROM reports WHERE deleted_at IS NULL");
  assert.deepEqual([report.meeting_id, report.file_name], [meeting.id, PDF_NAME]);
  assert.ok(Date.now() - Date.parse(report.sent_at) < 120_000, `sent just now: ${report.sent_at}`);
});

test("the folder of the attachments opens on the PDF; the draft is found again after a reload", async () => {
  await button("Ouvrir dossier des pièces jointes").click();
  await banner("Information").getByText("Dossier ouvert.").waitFor();
  assert.deepEqual(await waitForOpened(harness, 1), [{ operation: "reveal_item_in_dir", target: reportPath }]);

  await page.reload();
  await heading("Réunion n°1").waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: /^Envoi par email/ }).click();
  await page.waitForFunction((subject) => [...document.querySelectorAll("input")].some((input) => input.value === subject), `${SUBJECT} (diffusion)`);
  assert.equal(await field("Cc").inputValue(), "moe@exemple.fr");
});
