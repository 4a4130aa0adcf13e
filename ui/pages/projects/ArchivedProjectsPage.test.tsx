import { existsSync } from "node:fs";

import { cleanup, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { makeMeeting, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { ArchivedProjectsPage } from "./ArchivedProjectsPage";
import { addOprSession, renderAtRoute, userPicture } from "./projectPagesTestKit";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const renderArchive = () => renderAtRoute(<ArchivedProjectsPage />, "/projects/archived");

async function archivedProject(name: string, over: Parameters<typeof makeProject>[0] = {}) {
  const project = await makeProject({ name, ...over });
  await projectsRepository.softDelete(project.id);
  return project;
}

const card = (name: string) => screen.getAllByRole("article").find((c) => within(c).queryByRole("link", { name }))!;

describe("ArchivedProjectsPage", () => {
  it("lists nothing with its empty state, then one and two elements", async () => {
    renderArchive();
    expect(screen.getByRole("status").textContent).toBe("Chargement des archives…");
    await screen.findByRole("heading", { level: 3, name: "Aucun chantier archivé" });
    expect(screen.getByText("0 élément")).toBeTruthy();
    expect(screen.getByText("Les chantiers archivés apparaîtront ici.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Chantiers actifs" }).getAttribute("href")).toBe("/projects");
    cleanup();

    const school = await archivedProject("École", { city: "Lyon" });
    renderArchive();
    await screen.findByText("1 élément");
    expect(within(card("École")).getByRole("link", { name: "École" }).getAttribute("href")).toBe(`/projects/${school.id}`);
    expect(within(card("École")).getByText("Lyon")).toBeTruthy();
    expect(within(card("École")).queryByRole("img")).toBeNull();
    // The list follows no synchronisation: it is read when the page opens.
    await archivedProject("Gymnase");
    await userEvent.click(within(card("École")).getByRole("button", { name: "Restaurer" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Annuler" }));
    expect(screen.getByText("1 élément")).toBeTruthy();
    await userEvent.click(within(card("École")).getByRole("button", { name: "Supprimer" }));
    await userEvent.click(screen.getByRole("presentation"));
    expect(screen.queryByRole("dialog")).toBeNull();
    cleanup();
    renderArchive();
    await screen.findByText("2 éléments");
    expect(screen.getAllByRole("article").map((c) => within(c).getAllByRole("link")[0].textContent)).toEqual(["Gymnase", "École"]);
  });

  it("restores a project to the active list", async () => {
    const user = userEvent.setup();
    const school = await archivedProject("École");
    renderArchive();
    await user.click(await screen.findByRole("button", { name: "Restaurer" }));
    const dialog = screen.getByRole("dialog", { name: "Restaurer le chantier" });
    expect(within(dialog).getByText("Le chantier redeviendra actif dans votre liste principale.")).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Restaurer" }).className).toBe("cv-btn cv-btn--primary");
    await user.click(within(dialog).getByRole("button", { name: "Restaurer" }));
    await screen.findByRole("heading", { level: 3, name: "Aucun chantier archivé" });
    expect((await projectsRepository.findAll()).map((p) => p.id)).toEqual([school.id]);
  });

  it("tells the user when a restore fails, and keeps the project in the archive", async () => {
    const user = userEvent.setup();
    await archivedProject("École");
    await env.db.execAsync("CREATE TRIGGER refuse_project_update BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
    renderArchive();
    await user.click(await screen.findByRole("button", { name: "Restaurer" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Restaurer" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/disque plein/);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("1 élément")).toBeTruthy();
    expect(await projectsRepository.findAll()).toEqual([]);
  });

  it("deletes a project for good with its files inside the account folder, and none elsewhere", async () => {
    const user = userEvent.setup();
    const cover = env.writeAccountFile("photos/projects/p/cover-1.jpg");
    const school = await archivedProject("École", { coverPhotoUri: cover });
    const meeting = await makeMeeting(school.id, 1, "2025-03-04");
    const photo = env.writeAccountFile("photos/meetings/m/photo.jpg");
    const missing = `${env.root}/photos/meetings/m/deja-partie.jpg`;
    const elsewhere = userPicture("ailleurs.jpg");
    for (const localUri of [photo, missing, elsewhere]) await photosRepository.create({ projectId: school.id, meetingId: meeting.id, localUri, fileName: "p.jpg", isIncludedInReport: true });
    const kept = await archivedProject("Gymnase", { coverPhotoUri: env.writeAccountFile("photos/projects/g/cover-2.jpg") });
    renderArchive();

    await user.click(within(await screen.findByRole("article", { name: "École" })).getByRole("button", { name: "Supprimer" }));
    const dialog = screen.getByRole("dialog", { name: "Suppression définitive" });
    expect(within(dialog).getByText("Le chantier et ses fichiers locaux seront supprimés définitivement.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    await screen.findByText("1 élément");
    expect(screen.getAllByRole("article").map((c) => within(c).getAllByRole("link")[0].textContent)).toEqual(["Gymnase"]);
    expect(await projectsRepository.findByIdIncludingArchived(school.id)).toBeNull();
    expect(await meetingsRepository.findByProjectId(school.id)).toEqual([]);
    expect([cover, photo].map(existsSync)).toEqual([false, false]);
    expect(existsSync(elsewhere)).toBe(true);
    expect(existsSync(kept.coverPhotoUri!)).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("tells the user when a permanent deletion fails, and keeps the project and its files", async () => {
    const user = userEvent.setup();
    const cover = env.writeAccountFile("photos/projects/p/cover-1.jpg");
    const school = await archivedProject("École", { coverPhotoUri: cover });
    await addOprSession(env.db, school.id, 1);
    renderArchive();
    await user.click(await screen.findByRole("button", { name: "Supprimer" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/FOREIGN KEY/i);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("1 élément")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Supprimer" }) as HTMLButtonElement).disabled).toBe(false);
    expect(await projectsRepository.findByIdIncludingArchived(school.id)).not.toBeNull();
    expect(existsSync(cover)).toBe(true);
  });
});
