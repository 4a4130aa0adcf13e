// The whole report road once in the real window (WebKitGTK) against the fake
// cloud, from the sign-in form: two companies, a project that gives them its
// lots, meeting 1 with one company convoked to the next meeting and two
// observations, the PDF, then the e-mail panel handing the e-mail to the mail
// client. The desktop's mailto: handler is a recording script installed in
// the test's own XDG folders: it writes the URL it is given. (The end photo
// of the Chromium road is left out: the file dialog here is the desktop's
// own.) Screenshot: test-results/window-email-panel.png.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { startProgramSession } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

const PROJECT = "Résidence Les Tilleuls";
const CONTROL = "\uE009";

/** Installs a mailto: handler that appends each URL it receives to <home>/mailto.log. */
function installRecordingMailHandler(home) {
  const script = join(home, "record-mailto.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home, "mailto.log")}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  writeFileSync(
    join(home, "data", "applications", "recording-mail.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording mail\nExec=${script} %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(join(home, "config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=recording-mail.desktop\n");
}

let cloud;
let session;
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
  session = await startProgramSession({ prepareHome: installRecordingMailHandler });
  await session.setTimeouts({ script: 180_000 });
});
after(async () => {
  await session?.close();
  await cloud?.close();
});

const text = (tag, value) => `//${tag}[normalize-space(.)=${JSON.stringify(value)}]`;
const startingWith = (tag, value) => `//${tag}[starts-with(normalize-space(.), ${JSON.stringify(value)})]`;
const field = (label, scope = "") => `${scope}//label[starts-with(normalize-space(.), ${JSON.stringify(label)})]//*[self::input or self::textarea or self::select]`;
const checkbox = (label) => `//input[@type='checkbox'][@id=//label[normalize-space()=${JSON.stringify(label)}]/@for]`;
const lotsPanel = `//aside[@aria-labelledby="cv-lot-panel-title"]`;
const sectionChip = (name) => `//*[@aria-label="Sections de la réunion"]//button[starts-with(normalize-space(.), ${JSON.stringify(name)})]`;
/** Clicks the element once it is there and enabled (the first synchronisation after the sign-in may hold the database a while). */
const press = (xpath, timeout = 30_000) => session.waitForXPath(`${xpath}[not(@disabled)]`, timeout).then((id) => session.clickElement(id));

async function waitForFile(path, seconds = 15) {
  for (let waited = 0; waited < seconds * 10 && !existsSync(path); waited += 1) await new Promise((resolve) => setTimeout(resolve, 100));
  return existsSync(path) ? readFileSync(path, "utf8") : "";
}

async function createCompany(name, email, lot) {
  await press(text("a", "Nouvelle entreprise"));
  await session.typeXPath(field("Nom *"), name);
  await session.typeXPath(field("Email"), email);
  await press(checkbox(lot));
  await press(text("button", "Créer"));
  await session.waitForXPath(text("h1", name));
  await press(text("a", "← Annuaire"));
}

async function assignLot(lot, company) {
  await press(`//tr[td[1][normalize-space()=${JSON.stringify(lot)}]]/td[1]`);
  await press(`${lotsPanel}//*[@role='option'][.//*[normalize-space()=${JSON.stringify(company)}]]`);
  await press(`${lotsPanel}${text("button", "Enregistrer")}`);
  await session.waitForXPath(`//main[not(${lotsPanel}) and .//tr[td[1][normalize-space()=${JSON.stringify(lot)}]][td[3][normalize-space()=${JSON.stringify(company)}]]]`);
}

/** Writes one observation through the editor and saves it with Ctrl+S; the meeting then has `count`. */
async function writeObservation(count, lot, observation) {
  const textArea = field("Texte brut");
  await press(text("button", "+ Nouvelle observation"));
  await press(`//div[@aria-label="Lots du chantier"]/button[starts-with(normalize-space(.), ${JSON.stringify(lot)})]`);
  await session.typeXPath(textArea, observation);
  await session.typeXPath(textArea, `${CONTROL}s`);
  await session.waitForXPath(`${sectionChip("Observations")}[normalize-space(.)="Observations ${count} élément(s)"]`);
}

const screenshot = async (name) => writeFileSync(`test-results/${name}.png`, Buffer.from(await session.screenshot(), "base64"));

/** Runs the test's steps; when one fails, the window as it was goes to test-results/<name>-failed.png. */
const showingFailure = (name, steps) => async () => {
  try {
    await steps();
  } catch (error) {
    await screenshot(`${name}-failed`).catch(() => undefined);
    throw error;
  }
};

test("the whole report road in the real window, from the sign-in form to the mail client", showingFailure("window-email-panel", async () => {
  await session.waitForXPath(text("button", "Se connecter"), 30_000);
  await session.typeXPath(field("Email"), DEMO_ACCOUNT.email);
  await session.typeXPath(field("Mot de passe"), DEMO_ACCOUNT.password);
  await press(text("button", "Se connecter"));
  await session.waitForXPath(text("h2", "Bonjour, Camille Demo"), 30_000);

  await press(`//nav[@aria-label="Navigation principale"]//a[contains(normalize-space(.), "Entreprises")]`);
  await session.waitForXPath(text("h1", "Entreprises & lots"), 60_000);
  await createCompany("Charpentes Alpines", "contact@charpentes-alpines.fr", "05 - Charpente / Couverture / Zinguerie");
  await createCompany("Électricité Moreau", "contact@moreau-elec.fr", "18 - CFO / CFA");

  await press(`//nav[@aria-label="Navigation principale"]${text("a", "Chantiers")}`);
  await press(`(${text("a", "Nouveau chantier")})[1]`);
  await session.typeXPath(field("Nom du chantier *"), PROJECT);
  await press(text("button", "Créer le chantier"));
  await session.waitForXPath(text("h1", PROJECT));
  await press(startingWith("a", "Gestion des lots"));
  await session.waitForXPath(text("h1", `Lots — ${PROJECT}`));
  await assignLot("05 - Charpente / Couverture / Zinguerie", "Charpentes Alpines");
  await assignLot("18 - CFO / CFA", "Électricité Moreau");
  await press(text("a", "← Fiche chantier"));

  await press(startingWith("a", "Premier CR"));
  await press(text("button", "Créer la réunion"));
  await session.waitForXPath(text("h1", "Réunion n°1"));
  await press(sectionChip("Présences"));
  await press(`//article[@aria-label="Charpentes Alpines"]${text("button", "Convoqué prochaine")}`);
  await session.waitForXPath(text("button", "Présences validées"));
  await press(sectionChip("Observations"));
  await writeObservation(1, "05 - Charpente", "Reprendre la noue côté cour");
  await writeObservation(2, "18 - CFO", "Poser les prises du préau");

  await press(sectionChip("Compte rendu"));
  await press(text("button", "Générer le PDF"));
  await session.waitForXPath(text("p", "PDF généré avec succès"), 150_000);

  await press(startingWith("button", "Envoi par email"));
  await session.waitForXPath(startingWith("p", "PDF disponible : Residence-Les-Tilleuls_"), 30_000);
  await session.waitForXPath(`//input[@value="${PROJECT} - Compte rendu de chantier n°1"]`, 30_000);
  await press(text("button", "Ouvrir le client mail"));
  // The PDF went on the desktop's clipboard, and the report and the meeting are marked.
  await session.waitForXPath(`//p[normalize-space(.)="Client mail ouvert. PDF copié : collez-le en pièce jointe avec Ctrl+V dans le message. Rapport marqué comme envoyé."]`, 60_000);
  await session.execute(`document.evaluate('//h3[normalize-space(.)="Préparation email"]', document, null, 9, null).singleNodeValue.scrollIntoView();`);
  await screenshot("window-email-panel");

  const recorded = await waitForFile(join(session.home, "mailto.log"));
  assert.match(
    recorded,
    /^mailto:contact@charpentes-alpines\.fr;contact@moreau-elec\.fr\?subject=R%C3%A9sidence%20Les%20Tilleuls%20-%20Compte%20rendu%20de%20chantier%20n%C2%B01&body=Bonjour%2C[^\n]*%0A-%20Charpentes%20Alpines%0A/m,
  );
  await session.waitForXPath(`${sectionChip("Compte rendu")}[normalize-space(.)="Compte rendu PDF prêt"]`);
  const header = `//section[.//h2[normalize-space(.)="Informations du compte rendu"]]`;
  await press(`${header}${text("button", "Modifier")}`);
  assert.equal(await session.execute(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value;`, [field("Statut", header)]), "sent");
}));
