import { readFileSync } from "node:fs";

import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { makeCompany } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { answerNextImageDialog, renderAtRoute, shownPictureText, userPicture } from "./projectPagesTestKit";
import { ProjectNewPage } from "./ProjectNewPage";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const renderNew = () => renderAtRoute(<ProjectNewPage />, "/projects/new");

async function ownerCompany() {
  const company = await makeCompany("SCI Horizon", null, { email: "contact@horizon.fr", phone: "04 72 00 00 00" });
  await companiesRepository.replaceLots(company.id, ["moe_maitre_ouvrage"]);
  return company;
}

async function chooseOwner(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(screen.getByRole("button", { name: "Choisir un maître d'ouvrage" }));
  const dialog = screen.getByRole("dialog", { name: "Sélection du maître d'ouvrage (MOA)" });
  await user.click(await within(dialog).findByRole("button", { name: new RegExp(`^${name}`) }));
}

describe("ProjectNewPage", () => {
  it("asks for a name before anything is written", async () => {
    const user = userEvent.setup();
    renderNew();
    expect(screen.getByRole("heading", { level: 1, name: "Nouveau chantier" })).toBeTruthy();
    expect(screen.getByText("Saisie des informations principales.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Chantiers" }).getAttribute("href")).toBe("/projects");
    expect(screen.getByRole("link", { name: "Annuler" }).getAttribute("href")).toBe("/projects");
    expect(screen.getByLabelText("Nom du chantier *").getAttribute("placeholder")).toBe("Ex : Résidence Les Tilleuls");
    expect(screen.getByLabelText("Notes").getAttribute("rows")).toBe("4");
    await user.type(screen.getByLabelText("Nom du chantier *"), "   ");
    await user.click(screen.getByRole("button", { name: "Créer le chantier" }));
    expect(screen.getByRole("alert").textContent).toBe("Le nom du chantier est obligatoire");
    expect(await projectsRepository.findAll()).toEqual([]);
  });

  it("creates the project with its cover copied into the account, its owner on the project and on the owner lot", async () => {
    const user = userEvent.setup();
    const owner = await ownerCompany();
    const picture = userPicture("facade.PNG", "façade");
    renderNew();
    expect(screen.getByText("Aucune photo de chantier")).toBeTruthy();

    await answerNextImageDialog(null);
    await user.click(screen.getByRole("button", { name: "Choisir une photo" }));
    // A cancelled dialog changes nothing.
    await screen.findByRole("button", { name: "Choisir une photo" });
    expect(screen.getByText("Aucune photo de chantier")).toBeTruthy();
    await answerNextImageDialog(picture);
    await user.click(screen.getByRole("button", { name: "Choisir une photo" }));
    expect(await shownPictureText(await screen.findByRole("img", { name: "Photo du chantier" }))).toBe("façade");

    await user.type(screen.getByLabelText("Nom du chantier *"), "  Résidence Les Tilleuls ");
    await user.type(screen.getByLabelText("Référence"), " ");
    await user.type(screen.getByLabelText("Adresse"), "12 rue des Lilas");
    await user.type(screen.getByLabelText("Code postal"), "69003");
    await user.type(screen.getByLabelText("Ville"), " Lyon ");
    await user.type(screen.getByLabelText("Notes"), "Accès par la cour.");
    await chooseOwner(user, "SCI Horizon");
    expect(screen.getByRole("button", { name: "MOA : SCI Horizon" })).toBeTruthy();
    expect(screen.getByText("contact@horizon.fr · 04 72 00 00 00")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Créer le chantier" }));

    await screen.findByText(/^Page \/projects\//);
    const [project] = await projectsRepository.findAll();
    expect(screen.getByText(`Page /projects/${project.id}`)).toBeTruthy();
    expect(project).toMatchObject({
      name: "Résidence Les Tilleuls",
      reference: null,
      address: "12 rue des Lilas",
      postalCode: "69003",
      city: "Lyon",
      description: "Accès par la cour.",
      clientName: "SCI Horizon",
      projectOwner: "SCI Horizon",
      clientEmail: "contact@horizon.fr",
      clientPhone: "04 72 00 00 00",
      projectManager: null,
      status: "active",
    });
    expect(project.coverPhotoUri).toMatch(new RegExp(`^${env.root}/photos/projects/${project.id}/cover-[0-9a-f-]{36}\\.png$`));
    expect(readFileSync(project.coverPhotoUri!, "utf8")).toBe("façade");
    expect((await lotsRepository.findByProjectId(project.id)).map((l) => [l.number, l.name, l.companyId])).toEqual([["MOA", "Maître d'ouvrage", owner.id]]);
  });

  it("without an owner, writes none and creates no owner lot; a picked picture can be forgotten", async () => {
    const user = userEvent.setup();
    await ownerCompany();
    renderNew();
    await chooseOwner(user, "SCI Horizon");
    await user.click(screen.getByRole("button", { name: "Retirer le MOA" }));
    expect(screen.getByRole("button", { name: "Choisir un maître d'ouvrage" })).toBeTruthy();
    await answerNextImageDialog(userPicture());
    await user.click(screen.getByRole("button", { name: "Choisir une photo" }));
    await user.click(await screen.findByRole("button", { name: "Supprimer la photo" }));
    expect(screen.getByText("Aucune photo de chantier")).toBeTruthy();
    await user.type(screen.getByLabelText("Nom du chantier *"), "Gymnase");
    await user.click(screen.getByRole("button", { name: "Créer le chantier" }));
    await screen.findByText(/^Page \/projects\//);
    const [project] = await projectsRepository.findAll();
    expect(screen.getByText(`Page /projects/${project.id}`)).toBeTruthy();
    expect(project).toMatchObject({ clientName: null, projectOwner: null, clientEmail: null, clientPhone: null, coverPhotoUri: null });
    expect(await lotsRepository.findByProjectId(project.id)).toEqual([]);
    expect(env.files.calls.filter((call) => call.startsWith("copy"))).toEqual([]);
  });

  it("keeps the project written when its cover cannot be copied, and completes it on the next submit without a duplicate", async () => {
    const user = userEvent.setup();
    const owner = await ownerCompany();
    renderNew();
    await answerNextImageDialog(userPicture("facade.jpg", "façade"));
    await user.click(screen.getByRole("button", { name: "Choisir une photo" }));
    await user.type(screen.getByLabelText("Nom du chantier *"), "Résidence");
    await chooseOwner(user, "SCI Horizon");
    env.files.failCopyAt = 0;
    await user.click(screen.getByRole("button", { name: "Créer le chantier" }));

    expect((await screen.findByRole("alert")).textContent).toBe("failed to copy file: disque plein");
    const written = await projectsRepository.findAll();
    expect(written.map((p) => [p.name, p.coverPhotoUri])).toEqual([["Résidence", null]]);
    expect((screen.getByRole("button", { name: "Créer le chantier" }) as HTMLButtonElement).disabled).toBe(false);

    await user.clear(screen.getByLabelText("Nom du chantier *"));
    await user.type(screen.getByLabelText("Nom du chantier *"), "Résidence Les Tilleuls");
    await user.click(screen.getByRole("button", { name: "Créer le chantier" }));
    await screen.findByText(`Page /projects/${written[0].id}`);
    const [project, ...others] = await projectsRepository.findAll();
    expect(others).toEqual([]);
    expect(project.id).toBe(written[0].id);
    expect(project.name).toBe("Résidence Les Tilleuls");
    expect(readFileSync(project.coverPhotoUri!, "utf8")).toBe("façade");
    expect((await lotsRepository.findByProjectId(project.id)).map((l) => l.companyId)).toEqual([owner.id]);
  });
});
