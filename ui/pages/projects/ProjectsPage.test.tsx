import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import { bindAccountDb, unbindAccountDb } from "../../data/account/accountDb";
import { photosRepository } from "../../data/repositories/photosRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { makeProject } from "../../data/testing/repoFixtures";
import { TEST_USER, useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { refuseWrites, renderAtRoute, shownPictureText } from "./projectPagesTestKit";
import { ProjectsPage } from "./ProjectsPage";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const renderList = () => renderAtRoute(<ProjectsPage />, "/projects");

/** Each card's texts, in grid order. */
function cards(): string[][] {
  return screen.queryAllByRole("article").map((card) => [...card.querySelectorAll("*")].filter((e) => e.children.length === 0).map((e) => e.textContent ?? ""));
}

const cardNames = () => screen.queryAllByRole("article").map((card) => within(card).getAllByRole("link")[0].textContent);

const addPhoto = (projectId: string, localUri: string) => photosRepository.create({ projectId, localUri, fileName: "photo.jpg", isIncludedInReport: true });

describe("ProjectsPage", () => {
  it("with no active project: the empty state offers a new project, no toolbar, the archive link stays", async () => {
    renderList();
    expect(screen.getByRole("status").textContent).toBe("Chargement des chantiers…");
    await screen.findByRole("heading", { level: 3, name: "Aucun chantier" });
    expect(screen.getByText("0 chantier actif")).toBeTruthy();
    expect(screen.getByText("Accès rapide à vos chantiers et à l’archivage.")).toBeTruthy();
    expect(screen.getByText("Créez votre premier chantier ou synchronisez depuis le mobile.")).toBeTruthy();
    expect(screen.getAllByRole("link", { name: "Nouveau chantier" }).map((l) => l.getAttribute("href"))).toEqual(["/projects/new", "/projects/new"]);
    expect(screen.queryByRole("searchbox")).toBeNull();
    expect(screen.queryByRole("combobox", { name: "Filtrer par statut" })).toBeNull();
    expect(screen.getByRole("link", { name: "Chantiers archivés" }).getAttribute("href")).toBe("/projects/archived");
  });

  it("shows each project as a card, searches and filters, in list order", async () => {
    const user = userEvent.setup();
    const school = await makeProject({ name: "École Jean Moulin", city: "lyon", address: "3 avenue Berthelot", projectOwner: " Ville de Lyon " });
    await makeProject({ name: "Gymnase", status: "paused", clientName: "  ", reference: "GYM-2" });
    await makeProject({ name: "Résidence Les Tilleuls", status: "completed", clientName: "SCI Horizon", projectOwner: "Autre", city: "Villeurbanne" });
    renderList();
    await screen.findByText("3 chantiers actifs");
    expect(cards()).toEqual([
      ["Aucune photo", "Résidence Les Tilleuls", "Terminé", "Villeurbanne", "Adresse non renseignée", "MOA : SCI Horizon", "Ouvrir", "Archiver"],
      ["Aucune photo", "Gymnase", "En pause", "Ville non renseignée", "Adresse non renseignée", "MOA : —", "Ouvrir", "Archiver"],
      ["Aucune photo", "École Jean Moulin", "Actif", "lyon", "3 avenue Berthelot", "MOA : Ville de Lyon", "Ouvrir", "Archiver"],
    ]);
    const first = screen.getAllByRole("article")[2];
    expect(within(first).getByRole("link", { name: "École Jean Moulin" }).getAttribute("href")).toBe(`/projects/${school.id}`);
    expect(within(first).getByRole("link", { name: "Ouvrir" }).getAttribute("href")).toBe(`/projects/${school.id}`);

    const search = screen.getByRole("searchbox");
    expect(search.getAttribute("placeholder")).toBe("Nom, ville, client, référence…");
    await user.type(search, "LYON");
    expect(cardNames()).toEqual(["École Jean Moulin"]);
    await user.clear(search);
    await user.type(search, "berthelot");
    expect(cardNames()).toEqual(["École Jean Moulin"]);

    const filter = screen.getByRole("combobox", { name: "Filtrer par statut" });
    expect([...filter.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Tous les statuts", "Actifs", "En pause", "Terminés"]);
    await user.selectOptions(filter, "En pause");
    expect(cardNames()).toEqual([]);
    expect(screen.getByRole("heading", { level: 3, name: "Aucun résultat" })).toBeTruthy();
    expect(screen.getByText("Modifiez la recherche ou le filtre.")).toBeTruthy();
    await user.clear(search);
    expect(cardNames()).toEqual(["Gymnase"]);
    expect(screen.getByText("3 chantiers actifs")).toBeTruthy();
  });

  it("shows the cover, else the latest photo, a web cover as it is, and the placeholder for an unreadable one", async () => {
    const covered = await makeProject({ name: "Avec couverture", coverPhotoUri: env.writeAccountFile("photos/projects/a/cover-1.jpg", "couverture") });
    await addPhoto(covered.id, env.writeAccountFile("photos/a-recente.jpg", "photo récente"));
    const photographed = await makeProject({ name: "Avec photos" });
    await addPhoto(photographed.id, env.writeAccountFile("photos/b-ancienne.jpg", "ancienne"));
    await addPhoto(photographed.id, env.writeAccountFile("photos/b-derniere.jpg", "dernière"));
    await makeProject({ name: "En ligne", coverPhotoUri: "HTTPS://cdn.example.fr/couverture.jpg" });
    await makeProject({ name: "Perdue", coverPhotoUri: `${env.root}/photos/projects/x/disparue.jpg` });
    renderList();

    const picture = (name: string) => screen.findByRole("img", { name: `Photo du chantier ${name}` });
    expect(await shownPictureText(await picture("Avec couverture"))).toBe("couverture");
    expect(await shownPictureText(await picture("Avec photos"))).toBe("dernière");
    const web = await picture("En ligne");
    expect(web.getAttribute("src")).toBe("HTTPS://cdn.example.fr/couverture.jpg");
    expect(web.getAttribute("loading")).toBe("lazy");
    const lost = screen.getAllByRole("article").find((card) => card.textContent?.includes("Perdue"))!;
    expect(within(lost).queryByRole("img")).toBeNull();
    expect(within(lost).getByText("Aucune photo")).toBeTruthy();
  });

  it("archives a project after the confirmation; a cancelled one stays", async () => {
    const user = userEvent.setup();
    const school = await makeProject({ name: "École" });
    await makeProject({ name: "Gymnase" });
    renderList();
    await screen.findByText("2 chantiers actifs");
    const archiveButton = () => within(screen.getAllByRole("article").find((c) => c.textContent?.includes("École"))!).getByRole("button", { name: "Archiver" });

    await user.click(archiveButton());
    await user.click(within(screen.getByRole("dialog", { name: "Archiver le chantier" })).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(archiveButton());
    const dialog = screen.getByRole("dialog", { name: "Archiver le chantier" });
    expect(within(dialog).getByText("Le chantier sera déplacé dans les archives.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Archiver" }));
    await screen.findByText("1 chantier actif");
    expect(cardNames()).toEqual(["Gymnase"]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect((await projectsRepository.findArchived()).map((p) => p.id)).toEqual([school.id]);
  });

  it("tells the user when archiving fails, and keeps the project in the list", async () => {
    const user = userEvent.setup();
    await makeProject({ name: "École" });
    await refuseWrites(env.db, "UPDATE OF deleted_at ON projects", "disque plein");
    renderList();
    await user.click(await screen.findByRole("button", { name: "Archiver" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Archiver" }));
    expect((await screen.findByRole("alert")).textContent).toContain("disque plein");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(cardNames()).toEqual(["École"]);
    expect((screen.getByRole("button", { name: "Archiver" }) as HTMLButtonElement).disabled).toBe(false);
    await user.click(screen.getByRole("button", { name: "Fermer" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a failed load with a retry that reads the list again", async () => {
    const user = userEvent.setup();
    await makeProject({ name: "École" });
    await unbindAccountDb();
    renderList();
    const warning = await screen.findByText(/Aucun compte connecté/);
    expect(screen.queryByRole("heading", { level: 3, name: "Aucun chantier" })).toBeNull();
    expect(screen.getByRole("link", { name: "Chantiers archivés" })).toBeTruthy();
    expect(warning).toBeTruthy();
    await bindAccountDb(TEST_USER);
    await user.click(screen.getByRole("button", { name: "Réessayer" }));
    await waitFor(() => expect(cardNames()).toEqual(["École"]));
  });
});
