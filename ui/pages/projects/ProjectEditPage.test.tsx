import { existsSync, readFileSync } from "node:fs";

import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { projectsRepository, type ProjectInput } from "../../data/repositories/projectsRepository";
import { makeCompany, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { answerNextImageDialog, refuseWrites, renderAtRoute, shownPictureText, userPicture } from "./projectPagesTestKit";
import { ProjectEditPage } from "./ProjectEditPage";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const renderEdit = (projectId: string) => renderAtRoute(<ProjectEditPage />, "/projects/:projectId/edit", `/projects/${projectId}/edit`);

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

async function openEdit(over: Partial<ProjectInput> = {}) {
  const project = await makeProject({ name: "Résidence", city: "Lyon", clientName: " Foncière Rhône ", clientEmail: "moa@fr.fr", clientPhone: "04", ...over });
  renderEdit(project.id);
  await screen.findByRole("heading", { level: 1, name: "Modifier le chantier" });
  return project;
}

const ownerLots = async (projectId: string) => (await lotsRepository.findByProjectId(projectId)).map((l) => [l.number, l.companyId]);

async function saveAndLeave(user: ReturnType<typeof userEvent.setup>, projectId: string) {
  await user.click(screen.getByRole("button", { name: "Enregistrer" }));
  await screen.findByText(`Page /projects/${projectId}`);
  return (await projectsRepository.findById(projectId))!;
}

describe("ProjectEditPage", () => {
  it("shows the not-found view for an unknown id", async () => {
    renderEdit("inconnu");
    expect(screen.getByRole("status").textContent).toBe("Chargement du chantier…");
    await screen.findByRole("heading", { level: 1, name: "Chantier introuvable" });
    expect(screen.getByText("Ce chantier n'existe pas ou a été supprimé.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Retour aux chantiers" }).getAttribute("href")).toBe("/projects");
  });

  it("fills the form from the project and saves it; an untouched owner leaves the owner lot alone", async () => {
    const user = userEvent.setup();
    const other = await makeCompany("Autre MOA", null);
    const project = await makeProject({ name: "Résidence", city: "Lyon", clientName: " Foncière Rhône ", clientEmail: "moa@fr.fr" });
    await lotsRepository.create({ projectId: project.id, companyId: other.id, number: "MOA", name: "Maître d'ouvrage", displayOrder: 102 });
    renderEdit(project.id);
    await screen.findByRole("heading", { level: 1, name: "Modifier le chantier" });
    expect(screen.getByText("Résidence", { selector: "p" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Chantier" }).getAttribute("href")).toBe(`/projects/${project.id}`);
    expect(screen.getByText("Actif", { selector: "span" })).toBeTruthy();
    expect([field("Nom *").value, field("Référence").value, field("Ville").value, field("Notes").value]).toEqual(["Résidence", "", "Lyon", ""]);
    expect(screen.getByRole("button", { name: "MOA : Foncière Rhône" })).toBeTruthy();
    expect(screen.getByText("moa@fr.fr")).toBeTruthy();
    expect([...screen.getByLabelText("Statut").querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Actif", "En pause", "Terminé"]);

    await user.clear(field("Nom *"));
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    expect(screen.getByRole("alert").textContent).toBe("Le nom du chantier est obligatoire");
    await user.type(field("Nom *"), " Résidence Les Tilleuls ");
    await user.type(field("Référence"), " RT-24 ");
    await user.clear(field("Ville"));
    await user.selectOptions(screen.getByLabelText("Statut"), "En pause");
    const saved = await saveAndLeave(user, project.id);
    expect(saved).toMatchObject({ name: "Résidence Les Tilleuls", reference: "RT-24", city: null, status: "paused", clientName: "Foncière Rhône", projectOwner: "Foncière Rhône", clientEmail: "moa@fr.fr" });
    expect(await ownerLots(project.id)).toEqual([["MOA", other.id]]);
  });

  it("removing the owner clears it on the project and on its lot, which stays", async () => {
    const user = userEvent.setup();
    const company = await makeCompany("Foncière Rhône", null);
    const project = await openEdit();
    await lotsRepository.create({ projectId: project.id, companyId: company.id, number: "MOA", name: "Maître d'ouvrage", displayOrder: 102 });
    await user.click(screen.getByRole("button", { name: "Retirer le MOA" }));
    expect(screen.getByText("Non renseigné")).toBeTruthy();
    const saved = await saveAndLeave(user, project.id);
    expect(saved).toMatchObject({ clientName: null, projectOwner: null, clientEmail: null, clientPhone: null });
    expect(await ownerLots(project.id)).toEqual([["MOA", null]]);
  });

  it("an owner chosen later creates the owner lot", async () => {
    const user = userEvent.setup();
    const company = await makeCompany("SCI Horizon", null, { phone: "04 78 00 00 00" });
    await companiesRepository.replaceLots(company.id, ["moe_maitre_ouvrage"]);
    const project = await openEdit({ clientName: null });
    expect(screen.getByText("Non renseigné")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Choisir un maître d'ouvrage" }));
    await user.click(await within(screen.getByRole("dialog")).findByRole("button", { name: /^SCI Horizon/ }));
    const saved = await saveAndLeave(user, project.id);
    expect(saved).toMatchObject({ clientName: "SCI Horizon", projectOwner: "SCI Horizon", clientEmail: null, clientPhone: "04 78 00 00 00" });
    expect(await ownerLots(project.id)).toEqual([["MOA", company.id]]);
  });

  it("changes the cover at once: a new picture replaces the file, a removal asks first", async () => {
    const user = userEvent.setup();
    const former = env.writeAccountFile("photos/projects/p/cover-ancienne.jpg", "ancienne");
    const project = await openEdit({ coverPhotoUri: former });
    expect(await shownPictureText(await screen.findByRole("img", { name: "Photo du chantier" }))).toBe("ancienne");

    await answerNextImageDialog(null);
    await user.click(screen.getByRole("button", { name: "Choisir une photo" }));
    await screen.findByRole("button", { name: "Choisir une photo" });
    expect(existsSync(former)).toBe(true);

    await answerNextImageDialog(userPicture("neuve.jpg", "neuve"));
    await user.click(screen.getByRole("button", { name: "Choisir une photo" }));
    await screen.findByRole("button", { name: "Choisir une photo" });
    const replaced = (await projectsRepository.findById(project.id))!.coverPhotoUri!;
    expect(readFileSync(replaced, "utf8")).toBe("neuve");
    expect(existsSync(former)).toBe(false);
    await waitFor(async () => expect(await shownPictureText(screen.getByRole("img", { name: "Photo du chantier" }))).toBe("neuve"));

    await user.click(screen.getByRole("button", { name: "Supprimer la photo" }));
    const dialog = screen.getByRole("dialog", { name: "Supprimer la photo" });
    expect(within(dialog).getByText("La photo sera retirée du chantier.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    await screen.findByText("Aucune photo de chantier");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect((await projectsRepository.findById(project.id))!.coverPhotoUri).toBeNull();
    expect(existsSync(replaced)).toBe(false);
    // Leaving does not undo it.
    await user.click(screen.getByRole("link", { name: "Annuler" }));
    await screen.findByText(`Page /projects/${project.id}`);
  });

  it("keeps the cover and the confirmation when its removal fails", async () => {
    const user = userEvent.setup();
    const cover = env.writeAccountFile("photos/projects/p/cover.jpg");
    const project = await openEdit({ coverPhotoUri: cover });
    await refuseWrites(env.db, "UPDATE OF cover_photo_uri ON projects", "base en lecture seule");
    await user.click(screen.getByRole("button", { name: "Supprimer la photo" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    expect((await screen.findByRole("alert")).textContent).toBe("base en lecture seule");
    expect(screen.getByRole("dialog", { name: "Supprimer la photo" })).toBeTruthy();
    expect(existsSync(cover)).toBe(true);
    expect((await projectsRepository.findById(project.id))!.coverPhotoUri).toBe(cover);
  });

  it("opens an archived project read-only", async () => {
    const cover = env.writeAccountFile("photos/projects/p/cover.jpg");
    const project = await makeProject({ name: "Archivé", clientName: "Foncière Rhône", coverPhotoUri: cover });
    await projectsRepository.softDelete(project.id);
    renderEdit(project.id);
    await screen.findByRole("heading", { level: 1, name: "Modifier le chantier" });
    expect(screen.getByText("Archivé", { selector: "span" })).toBeTruthy();
    for (const label of ["Nom *", "Référence", "Statut", "Adresse", "Code postal", "Ville", "Notes"]) expect(field(label).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Choisir une photo" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Foncière Rhône", { selector: "strong" })).toBeTruthy();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Choisir une photo"]);
    expect(screen.queryByRole("link", { name: "Annuler" })).toBeNull();
  });
});
