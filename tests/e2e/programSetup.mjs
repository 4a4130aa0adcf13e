// Steps that several roads take in the program as a new user: signing in as
// the fake cloud's demo account, creating a company on a catalogue lot, and
// giving a project's lot to a company.
import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";

const button = (scope, name) => scope.getByRole("button", { name, exact: true });
const heading = (page, name) => page.getByRole("heading", { level: 1, name, exact: true });

/** Signs in from the sign-in page and waits for the home page's greeting. */
export async function signInAsDemo(page) {
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await button(page, "Se connecter").click();
  await page.getByRole("heading", { level: 2, name: "Bonjour, Camille Demo" }).waitFor();
}

/** From the company directory: a new company working on the catalogue lot `lot`, then back to the directory. */
export async function createCompany(page, name, email, lot) {
  await page.getByRole("link", { name: "Nouvelle entreprise" }).first().click();
  await heading(page, "Nouvelle entreprise").waitFor();
  await page.getByLabel("Nom *").fill(name);
  if (email) await page.getByLabel("Email").fill(email);
  await page.getByRole("checkbox", { name: lot }).check();
  await button(page, "Créer").click();
  await heading(page, name).waitFor();
  await page.getByRole("link", { name: "← Annuaire" }).click();
}

/** Gives the project's lot `lot` to the company, on the project's lots page. */
export async function assignLot(page, lot, company) {
  const panel = page.getByRole("main").getByRole("complementary");
  await page.getByRole("row").filter({ has: page.getByRole("cell", { name: lot, exact: true }) }).click();
  await panel.getByRole("option", { name: new RegExp(company) }).click();
  await button(panel, "Enregistrer").click();
  await panel.waitFor({ state: "detached" });
}
