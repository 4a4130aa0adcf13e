// The inspection (OPR) road in Chromium on the harness and the fake cloud, as
// a new user walks it: a first session "OPR n°1" created in draft and moved to
// prepared; participants and locations; reservations created, filtered and
// moved (a lifting without controller refused, nothing written), with photos;
// the import of a meeting's open observations, refused whole when a photo
// file is missing (only the creation events stay), then done. Screenshots go
// to test-results/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { harnessControl } from "../harness/harness.mjs";
import { openProgramOnDemoCloud } from "./chromium.mjs";

mkdirSync("test-results", { recursive: true });

let program;
let page;
before(async () => {
  program = await openProgramOnDemoCloud("/");
  page = program.page;
  await page.setViewportSize({ width: 1400, height: 1000 });
});
after(() => program?.close());

const heading = (level, name) => page.getByRole("heading", { level, name, exact: true });
const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
const form = (name) => page.getByRole("form", { name });
const reservation = (sequence) => page.getByRole("listitem", { name: `Réserve #${sequence}`, exact: true });
/** test-results/<name>.png of the whole page: the content area scrolls on its own, so the window grows to hold it. */
async function shot(name) {
  const height = await page.locator(".app-content").evaluate((content) => content.scrollHeight + 56);
  await page.setViewportSize({ width: 1400, height: Math.max(1000, height) });
  await page.screenshot({ path: `test-results/${name}.png` });
  await page.setViewportSize({ width: 1400, height: 1000 });
}

/** The account folder of the signed-in user and its database. */
function account() {
  const accounts = join(program.harness.folders.data, "fr.corvalinde.desktop", "accounts");
  const [folder] = readdirSync(accounts).filter((name) => name.startsWith("u"));
  const root = join(accounts, folder);
  const db = join(root, readdirSync(root).find((name) => name.endsWith(".db")));
  return { root, db };
}

/** Runs SQL on the account database (the program keeps it open; SQLite locks for us) and gives the rows as JSON. */
function sql(query) {
  const out = execFileSync("sqlite3", ["-json", "-cmd", ".timeout 5000", account().db, query], { encoding: "utf8" });
  return out.trim() === "" ? [] : JSON.parse(out);
}

/** A JPEG painted on the page, as bytes. */
function paintedJpeg(colour) {
  return page.evaluate(async (fill) => {
    const canvas = document.createElement("canvas");
    canvas.width = 320;
    canvas.height = 200;
    const g = canvas.getContext("2d");
    g.fillStyle = fill;
    g.fillRect(0, 0, 320, 200);
    g.fillStyle = "#ffffff";
    g.fillRect(40, 60, 240, 20);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, colour);
}

let projectId;
let sessionId;

test("a new user signs in, creates a project and finds no inspection session", async () => {
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await button("Se connecter").click();
  await heading(2, "Bonjour, Camille Demo").waitFor();
  await page.goto(`${program.harness.url}/projects`);
  await page.getByRole("link", { name: "Nouveau chantier" }).first().click();
  await page.getByLabel("Nom du chantier *").fill("Résidence Les Pins");
  await button("Créer le chantier").click();
  await heading(1, "Résidence Les Pins").waitFor();
  projectId = /^\/projects\/([^/]+)$/.exec(new URL(page.url()).pathname)[1];

  await page.getByRole("link", { name: /OPR \/ Réception/ }).click();
  await heading(1, "Opérations préalables à la réception").waitFor();
  await page.getByRole("heading", { name: "Aucune session OPR" }).waitFor();
  assert.equal(await page.getByText("Chantier : Résidence Les Pins").count(), 1);
  await shot("opr-sessions-empty");
});

test("the first session opens as OPR n°1 in draft and moves to prepared", async () => {
  await page.getByRole("link", { name: "Nouvelle OPR" }).first().click();
  await heading(1, "Nouvelle session OPR").waitFor();
  await button("Créer la session OPR").click();
  await heading(1, "OPR n°1").waitFor();
  sessionId = new URL(page.url()).pathname.split("/").pop();
  const info = form("Informations de la session");
  await info.getByText("Brouillon", { exact: true }).waitFor();
  assert.match(await info.getByLabel("Référence").inputValue(), /^OPR-0001-P/);
  await shot("opr-session-draft");
  await button("Passer à « Préparée »").click();
  await info.getByText("Préparée", { exact: true }).waitFor();
  await button("Passer à « En cours »").waitFor();
  assert.deepEqual(sql(`SELECT status FROM opr_sessions WHERE id = '${sessionId}';`), [{ status: "prepared" }]);

  await page.getByRole("link", { name: "← OPR" }).click();
  await page.getByRole("link", { name: /OPR n°1/ }).waitFor();
  assert.match(await page.getByRole("link", { name: /OPR n°1/ }).innerText(), /#1\s+OPR n°1\s+OPR-0001-P\S+ · Préparée\s+Date non planifiée/);
  await page.getByRole("link", { name: /OPR n°1/ }).click();
  await heading(1, "OPR n°1").waitFor();
});

test("participants and locations are added and listed", async () => {
  const people = form("Ajouter un participant");
  await people.getByLabel("Nom *").fill("Léa Martin");
  await button("Enregistrer", people).click();
  await page.getByRole("button", { name: /Léa Martin/ }).waitFor();
  assert.match(await page.getByRole("button", { name: /Léa Martin/ }).innerText(), /Entreprise · Non renseignée\s+Coordonnées non renseignées/);
  await people.getByLabel("Nom *").fill("Paul Roux");
  await people.getByLabel("Catégorie").selectOption({ label: "Maîtrise d’œuvre" });
  await people.getByLabel("Présence").selectOption({ label: "Présent" });
  await people.getByLabel("Rôle").fill("Architecte");
  await people.getByLabel("E-mail").fill("paul.roux@archi.fr");
  await button("Enregistrer", people).click();
  await page.getByRole("button", { name: /Paul Roux/ }).waitFor();

  const places = form("Ajouter une localisation");
  await places.getByLabel("Code").fill("B2");
  await places.getByLabel("Nom *").fill("Hall");
  await button("Enregistrer", places).click();
  await page.getByRole("button", { name: /Hall/ }).waitFor();
  await places.getByLabel("Nom *").fill("Escalier");
  await button("Enregistrer", places).click();
  await page.getByRole("button", { name: /Escalier/ }).waitFor();
  assert.match(await page.getByRole("button", { name: /Escalier/ }).innerText(), /^L\s+Escalier\s+Localisation simple/);
  // A second root location of the same name is refused by the database.
  await places.getByLabel("Nom *").fill("Hall");
  await button("Enregistrer", places).click();
  await page.getByRole("alert").filter({ hasText: /UNIQUE/ }).waitFor();
  await places.getByLabel("Nom *").fill("");
  await page.getByRole("button", { name: "1. Préparation 2 participant(s)" }).waitFor();
  await shot("opr-preparation");
});

test("reservations are written, filtered, and given photos", async () => {
  await page.getByRole("button", { name: /^2\. Visite/ }).click();
  await heading(2, "Réserves constatées").waitFor();
  const editor = form("Nouvelle réserve");
  await editor.getByLabel("Constat *").fill("Fissure en façade du hall");
  await editor.getByLabel("Correction demandée").fill("Reprendre l'enduit");
  await editor.getByLabel("Criticité").selectOption({ label: "Bloquante" });
  await editor.getByRole("combobox", { name: /^Localisation/ }).selectOption({ label: "Hall" });
  await button("Enregistrer la réserve").click();
  await reservation(1).waitFor();
  await editor.getByLabel("Constat *").fill("Peinture écaillée");
  await button("Enregistrer la réserve").click();
  await reservation(2).waitFor();
  assert.match(await reservation(2).innerText(), /Sans localisation/);
  await page.getByText("2 affichée(s)").waitFor();

  await page.getByLabel("Filtrer par localisation").selectOption({ label: "Hall" });
  await page.getByText("1 affichée(s)").waitFor();
  assert.equal(await reservation(2).count(), 0);
  await page.getByLabel("Filtrer par localisation").selectOption({ label: "Toutes les localisations" });
  await page.getByLabel("Filtrer par criticité").selectOption({ label: "Mineure" });
  await page.getByText("1 affichée(s)").waitFor();
  await page.getByLabel("Filtrer par criticité").selectOption({ label: "Toutes les criticités" });

  const folder = join(program.harness.home, "Pictures", "opr");
  mkdirSync(folder, { recursive: true });
  const paths = [];
  for (const [name, colour] of [["facade.jpg", "#3d5a80"], ["detail.png.jpg", "#c8553d"]]) {
    const path = join(folder, name);
    writeFileSync(path, Buffer.from(await paintedJpeg(colour)));
    paths.push(path);
  }
  await harnessControl(program.harness, "dialog.script", { operation: "open", answer: paths });
  const first = reservation(1);
  await first.getByLabel("Usage").selectOption({ label: "Après travaux" });
  await button("Importer des photos", first).click();
  await first.getByText("2 photo(s)").waitFor();
  await first.getByRole("img").nth(1).waitFor();
  assert.deepEqual(await first.getByText("Après", { exact: true }).count(), 2);
  const stored = sql(`SELECT local_uri, usage FROM opr_media WHERE deleted_at IS NULL;`);
  assert.equal(stored.length, 2);
  assert.ok(stored.every((m) => m.usage === "after" && m.local_uri.includes(`/opr/projects/${projectId}/sessions/${sessionId}/observations/`)));

  // Opening a photo never takes the page away.
  const before = page.url();
  const popup = page.waitForEvent("popup", { timeout: 5_000 }).catch(() => null);
  await first.getByRole("button", { name: /\.jpg$/ }).first().click();
  (await popup)?.close();
  assert.equal(page.url(), before);
  await heading(1, "OPR n°1").waitFor();

  page.once("dialog", (dialog) => dialog.accept());
  await button("Supprimer", first).first().click();
  await first.getByText("1 photo(s)").waitFor();
  const [removed] = sql(`SELECT local_uri FROM opr_media WHERE deleted_at IS NOT NULL;`);
  assert.equal(existsSync(removed.local_uri), false);
  await page.reload();
  await heading(1, "OPR n°1").waitFor();
  await page.getByRole("button", { name: /^2\. Visite/ }).click();
  await page.getByText("1 média(s) référencé(s) dans cette session. L’ajout et la suppression se font sous chaque réserve.").waitFor();
  await reservation(1).getByRole("img").waitFor();
  await shot("opr-visit");
});

test("reservations move through their states; a lifting without controller is refused and writes nothing", async () => {
  await page.getByRole("button", { name: /^3\. Suivi/ }).click();
  await heading(2, "Contrôle et levée des réserves").waitFor();
  const moveTo = async (label) => {
    await button("Changer l’état", reservation(1)).click();
    await reservation(1).getByLabel("Nouvel état").selectOption({ label });
  };
  await moveTo("Correction déclarée");
  await button("Valider", reservation(1)).click();
  await reservation(1).getByText("Correction déclarée", { exact: true }).waitFor();
  await moveTo("À contrôler");
  await button("Valider", reservation(1)).click();
  await page.getByRole("button", { name: "3. Suivi 1 à contrôler" }).waitFor();

  await moveTo("Levée");
  await reservation(1).getByLabel("Commentaire *").fill("Enduit repris, conforme");
  await reservation(1).getByLabel("Contrôleur *").waitFor();
  const eventsBefore = sql("SELECT COUNT(*) AS n FROM opr_observation_events;")[0].n;
  await button("Valider", reservation(1)).click();
  await page.getByRole("alert").filter({ hasText: "L'identité du contrôleur est obligatoire pour lever une réserve." }).waitFor();
  assert.deepEqual(sql(`SELECT status FROM opr_observations WHERE sequence = 1;`), [{ status: "to_check" }]);
  assert.equal(sql("SELECT COUNT(*) AS n FROM opr_observation_events;")[0].n, eventsBefore);
  await shot("opr-lift-refused");

  await reservation(1).getByLabel("Contrôleur *").fill("M. Durand");
  await button("Valider", reservation(1)).click();
  await page.getByText("1 affichée(s)").waitFor();
  assert.equal(await reservation(1).count(), 0);
  await page.getByLabel("Filtrer par statut").selectOption({ label: "Tous les statuts" });
  await reservation(1).getByText("Levée", { exact: true }).waitFor();
  assert.equal(await button("Changer l’état", reservation(1)).count(), 0);
  await button("Historique", reservation(1)).click();
  const log = reservation(1).getByRole("region", { name: "Journal append-only" }).getByRole("listitem");
  await log.nth(3).waitFor();
  const lines = await log.allInnerTexts();
  assert.match(lines[0], /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2} — Ouverte$/);
  assert.match(lines[3], / — À contrôler → Levée · M\. Durand · Enduit repris, conforme$/);
  assert.equal(await page.getByText("Levées", { exact: true }).locator("xpath=preceding-sibling::*[1]").innerText(), "1");
  await shot("opr-followup");
});

test("importing a meeting's open observations is all or nothing", async () => {
  const { root } = account();
  const now = new Date().toISOString();
  const photoPath = join(root, "photos", "observations", "obs-a", "joint.jpg");
  mkdirSync(join(root, "photos", "observations", "obs-a"), { recursive: true });
  writeFileSync(photoPath, Buffer.from(await paintedJpeg("#6a994e")));
  const gone = join(root, "photos", "observations", "obs-b", "gaine.jpg");
  sql(`
    INSERT INTO meetings (id, project_id, number, title, meeting_date, status, created_at, updated_at) VALUES ('meet-1', '${projectId}', 1, 'Réunion de chantier', '2026-03-02', 'draft', '${now}', '${now}');
    INSERT INTO observations (id, project_id, meeting_id, raw_text, status, priority, created_at, updated_at, display_order) VALUES
      ('obs-a', '${projectId}', 'meet-1', 'Reprendre le joint de dilatation', 'todo', 'urgent', '${now}', '${now}', 1),
      ('obs-b', '${projectId}', 'meet-1', 'Nettoyer les gaines', 'in_progress', 'normal', '${now}', '${now}', 2),
      ('obs-c', '${projectId}', 'meet-1', 'Déjà soldée', 'done', 'normal', '${now}', '${now}', 3);
    INSERT INTO photos (id, project_id, meeting_id, observation_id, local_uri, file_name, caption, is_included_in_report, created_at, updated_at) VALUES
      ('ph-a', '${projectId}', 'meet-1', 'obs-a', '${photoPath}', 'joint.jpg', 'Joint côté cour', 1, '${now}', '${now}'),
      ('ph-b', '${projectId}', 'meet-1', 'obs-b', '${gone}', 'gaine.jpg', NULL, 1, '${now}', '${now}');
  `);
  await page.getByRole("button", { name: /^1\. Préparation/ }).click();
  const section = page.getByRole("region", { name: "Importer des observations d’un CR" });
  await section.getByLabel("Réunion").waitFor();
  assert.equal(await section.getByLabel("Réunion").locator("option:checked").innerText(), "CR n°1 — Réunion de chantier");
  assert.equal(await section.getByText("Déjà soldée").count(), 0);

  await section.getByRole("checkbox", { name: "Nettoyer les gaines" }).check();
  await section.getByRole("checkbox", { name: "Photo : gaine.jpg" }).check();
  await section.getByRole("checkbox", { name: "Reprendre le joint de dilatation" }).check();
  await section.getByRole("checkbox", { name: "Photo : Joint côté cour" }).check();
  const before = sql("SELECT COUNT(*) AS n FROM opr_observations;")[0].n;
  const top = sql("SELECT MAX(sequence) AS top FROM opr_observations;")[0].top;
  const media = sql("SELECT COUNT(*) AS n FROM opr_media;")[0].n;
  await button("Importer la sélection", section).click();
  await section.getByRole("alert").filter({ hasText: "Fichier introuvable" }).waitFor();
  // One transaction: not a row of the refused import is left, not even a soft-deleted one.
  assert.equal(sql("SELECT COUNT(*) AS n FROM opr_observations;")[0].n, before);
  assert.equal(sql("SELECT COUNT(*) AS n FROM opr_observations WHERE deleted_at IS NULL;")[0].n, 2);
  assert.equal(sql("SELECT COUNT(*) AS n FROM opr_media;")[0].n, media);
  assert.equal(sql("SELECT COUNT(*) AS n FROM opr_media WHERE deleted_at IS NULL;")[0].n, 1);
  const copies = readdirSync(join(root, "opr"), { recursive: true, withFileTypes: true }).filter((entry) => entry.isFile());
  assert.equal(copies.length, 1, "only the reservation photo kept earlier remains");
  assert.equal(await section.getByRole("checkbox", { name: "Nettoyer les gaines" }).isChecked(), true, "the ticks stay");
  await shot("opr-import-refused");

  await section.getByRole("checkbox", { name: "Photo : gaine.jpg" }).uncheck();
  await section.getByRole("listitem").filter({ hasText: "Nettoyer les gaines" }).getByLabel("Correction demandée").fill("Dépoussiérer toutes les gaines");
  await button("Importer la sélection", section).click();
  await section.getByText("2 réserve(s) importée(s).").waitFor();
  await section.getByText("Aucune observation CR non soldée à importer.").waitFor();
  await page.getByRole("button", { name: "2. Visite 4 réserve(s)" }).click();
  const imported = sql("SELECT sequence, finding_text, required_correction_text, severity, source_observation_id FROM opr_observations WHERE deleted_at IS NULL AND source_observation_id IS NOT NULL ORDER BY sequence;");
  assert.deepEqual(
    imported.map((r) => [r.finding_text, r.required_correction_text, r.severity]),
    [
      ["Nettoyer les gaines", "Dépoussiérer toutes les gaines", "minor"],
      ["Reprendre le joint de dilatation", "Reprendre le joint de dilatation", "proposed_reservation"],
    ],
  );
  assert.deepEqual(imported.map((r) => r.sequence), [top + 1, top + 2], "the refused import took no number");
  const joint = reservation(imported[1].sequence);
  await joint.getByRole("img", { name: "Joint côté cour" }).waitFor();
  assert.equal(await joint.getByText("Avant", { exact: true }).count(), 1);
  await shot("opr-import-done");
});
