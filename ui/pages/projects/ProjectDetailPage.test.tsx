import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { projectsRepository, type ProjectInput } from "../../data/repositories/projectsRepository";
import { makeCompany, makeMeeting, makeObservation, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { ProjectDetailPage } from "./ProjectDetailPage";
import { addOprSession, refuseWrites, renderAtRoute, shownPictureText } from "./projectPagesTestKit";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const renderDetail = (projectId: string) => renderAtRoute(<ProjectDetailPage />, "/projects/:projectId", `/projects/${projectId}`);

async function openDetail(over: Partial<ProjectInput> = {}) {
  const project = await makeProject({ name: "Résidence Les Tilleuls", ...over });
  return { project, view: await showDetail(project.id) };
}

async function showDetail(projectId: string) {
  const view = renderDetail(projectId);
  await screen.findByRole("heading", { level: 1 });
  return view;
}

const section = (name: string) => screen.getByRole("region", { name });
const tile = (label: string) => screen.getByText(label, { selector: ".cv-action-tile__label" }).closest("a")!;
const metric = (label: string) => screen.getByText(label, { selector: ".cv-metric__label" }).parentElement!;
const metricValues = () => ["Réunions", "Sessions OPR", "Observations ouvertes", "Urgences / bloquants"].map((label) => metric(label).firstElementChild!.textContent);

describe("ProjectDetailPage", () => {
  it("shows the not-found view for an unknown id", async () => {
    renderDetail("inconnu");
    expect(screen.getByRole("status").textContent).toBe("Chargement du chantier…");
    await screen.findByRole("heading", { level: 1, name: "Chantier introuvable" });
    expect(screen.getByRole("link", { name: "Retour aux chantiers" }).getAttribute("href")).toBe("/projects");
  });

  it("a project without meetings invites to create the first one", async () => {
    const { project } = await openDetail();
    const base = `/projects/${project.id}`;
    expect(screen.getByText("Actif · Aucune réunion")).toBeTruthy();
    expect(screen.getByText("Créez une réunion pour centraliser observations, photos et PDF.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Chantiers" }).getAttribute("href")).toBe("/projects");
    expect(screen.getByRole("link", { name: "Modifier" }).getAttribute("href")).toBe(`${base}/edit`);
    expect(screen.getByText("Adresse non renseignée")).toBeTruthy();
    expect(screen.queryByText(/^Réf\./)).toBeNull();
    expect(screen.queryByRole("img")).toBeNull();

    expect([...section("Actions rapides").querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
      ["Créer un nouveau CRNouvelle réunion et report du précédent", `${base}/meetings/new`],
      ["Premier CRAucune réunion pour l'instant", `${base}/meetings/new`],
      ["Gestion des lots0 lots affectés", `${base}/lots`],
      ["OPR / Réception0 sessions OPR", `${base}/opr`],
    ]);
    expect(tile("Créer un nouveau CR").className).toBe("cv-action-tile cv-action-tile--featured");
    expect(metricValues()).toEqual(["0", "0", "0", "0"]);
    expect(metric("Réunions").getAttribute("href")).toBe(`${base}/meetings`);
    expect(metric("Sessions OPR").getAttribute("href")).toBe(`${base}/opr`);
    expect(metric("Observations ouvertes").getAttribute("title")).toBe("Observations ouvertes sur ce chantier");
    expect(metric("Urgences / bloquants").getAttribute("title")).toBe("Urgences et bloquants actifs");

    const recent = section("Réunions récentes");
    expect(within(recent).getByRole("heading", { level: 3, name: "Aucune réunion" })).toBeTruthy();
    expect(within(recent).getByRole("link", { name: "Créer un CR" }).getAttribute("href")).toBe(`${base}/meetings/new`);
    expect(within(recent).queryByRole("link", { name: "Tout voir" })).toBeNull();
    expect(screen.getByRole("button", { name: "Archiver le chantier" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Informations chantier" })).toBeNull();
  });

  it("shows the owner, the latest meeting, the five recent ones, and counts lots and OPR sessions", async () => {
    const cover = env.writeAccountFile("photos/projects/p/cover.jpg", "couverture");
    const project = await makeProject({
      name: "Résidence",
      clientName: " ",
      projectOwner: " SCI Horizon ",
      address: "12 rue des Lilas",
      postalCode: "69003",
      city: "Lyon",
      reference: "RT-24",
      coverPhotoUri: cover,
    });
    const meetings = [];
    for (let n = 1; n <= 7; n++) meetings.push(await makeMeeting(project.id, n, `2025-03-0${n}`));
    await meetingsRepository.update(meetings[6].id, { title: "  Réunion de lancement  " });
    await meetingsRepository.update(meetings[5].id, { title: "Visite" });
    const company = await makeCompany("Maçonnerie Dupont", null);
    await lotsRepository.create({ projectId: project.id, companyId: company.id, number: "03", name: "Maçonnerie", displayOrder: 0 });
    await lotsRepository.create({ projectId: project.id, companyId: null, number: "04", name: "Charpente", displayOrder: 1 });
    await addOprSession(env.db, project.id, 1);
    await addOprSession(env.db, project.id, 2, true);
    await photosRepository.create({ projectId: project.id, localUri: env.writeAccountFile("photos/recente.jpg", "photo"), fileName: "p.jpg", isIncludedInReport: true });
    await showDetail(project.id);
    const base = `/projects/${project.id}`;

    expect(screen.getByText("Actif · Dernier CR n°7")).toBeTruthy();
    expect(screen.getByText("Maître d'ouvrage : SCI Horizon — Titre du dernier CR : Réunion de lancement")).toBeTruthy();
    expect(screen.getByText("12 rue des Lilas — 69003 Lyon")).toBeTruthy();
    expect(screen.getByText("Réf. RT-24")).toBeTruthy();
    expect(await shownPictureText(await screen.findByRole("img", { name: "Photo du chantier Résidence" }))).toBe("couverture");
    expect([tile("Dernier CR actif").textContent, tile("Dernier CR actif").getAttribute("href")]).toEqual([
      "Dernier CR actifCR n°7 — 2025-03-07",
      `${base}/meetings/${meetings[6].id}`,
    ]);
    expect(tile("Gestion des lots").textContent).toBe("Gestion des lots1 lot affecté");
    expect(tile("OPR / Réception").textContent).toBe("OPR / Réception1 session OPR");
    expect(metricValues()).toEqual(["7", "1", "0", "0"]);

    const recent = section("Réunions récentes");
    expect(within(recent).getByRole("link", { name: "Tout voir" }).getAttribute("href")).toBe(`${base}/meetings`);
    const rows = within(recent).getAllByRole("link").filter((link) => link.className === "cv-list-row");
    expect(rows.map((row) => row.textContent)).toEqual([
      "#7Réunion de lancement2025-03-07",
      "#6Visite2025-03-06",
      "#5Réunion n°52025-03-05",
      "#4Réunion n°42025-03-04",
      "#3Réunion n°32025-03-03",
    ]);
    expect(rows[2].getAttribute("href")).toBe(`${base}/meetings/${meetings[4].id}`);
  });

  it("counts an urgent open observation once, carried over or not, and not once it is done", async () => {
    const project = await makeProject();
    const first = await makeMeeting(project.id, 1, "2025-03-04");
    const second = await makeMeeting(project.id, 2, "2025-03-11");
    const urgent = await makeObservation(project.id, first.id, { priority: "urgent" });
    const carried = await makeObservation(project.id, second.id, { priority: "urgent", carriedFromObservationId: urgent.id });
    await makeObservation(project.id, second.id, { status: "done" });
    const view = await showDetail(project.id);
    expect(metricValues()).toEqual(["2", "0", "1", "1"]);
    expect(metric("Observations ouvertes").className).toBe("cv-metric cv-metric--warn");
    expect(metric("Urgences / bloquants").className).toBe("cv-metric cv-metric--danger");
    view.unmount();

    await observationsRepository.update(carried.id, { status: "done" });
    await showDetail(project.id);
    expect(metricValues()).toEqual(["2", "0", "0", "0"]);
    expect(metric("Observations ouvertes").className).toBe("cv-metric");
  });

  it("changes the status in one click; the current one writes nothing, a failure keeps it", async () => {
    const user = userEvent.setup();
    const { project } = await openDetail();
    const chips = within(screen.getByRole("group", { name: "Statut du chantier" }));
    expect(chips.getAllByRole("button").map((chip) => [chip.textContent, chip.getAttribute("aria-pressed")])).toEqual([
      ["Actif", "true"],
      ["En pause", "false"],
      ["Terminé", "false"],
    ]);
    env.mutations.length = 0;
    await user.click(chips.getByRole("button", { name: "Actif" }));
    expect(env.mutations).toEqual([]);

    await user.click(chips.getByRole("button", { name: "En pause" }));
    await screen.findByText("En pause · Aucune réunion");
    expect(chips.getByRole("button", { name: "En pause" }).getAttribute("aria-pressed")).toBe("true");
    expect((await projectsRepository.findById(project.id))!.status).toBe("paused");

    await refuseWrites(env.db, "UPDATE OF status ON projects", "disque plein");
    await user.click(chips.getByRole("button", { name: "Terminé" }));
    expect((await screen.findByRole("alert")).textContent).toBe("disque plein");
    expect(screen.getByText("En pause · Aucune réunion")).toBeTruthy();
    expect(chips.getByRole("button", { name: "En pause" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("opens an archived project read-only, its meetings still listed", async () => {
    const project = await makeProject({ name: "Ancien chantier", clientName: "SCI Horizon", postalCode: "69003", description: "Livré en 2024." });
    await makeMeeting(project.id, 1, "2024-05-02");
    await photosRepository.create({ projectId: project.id, localUri: env.writeAccountFile("photos/derniere.jpg", "dernière photo"), fileName: "p.jpg", isIncludedInReport: true });
    await projectsRepository.softDelete(project.id);
    await showDetail(project.id);
    expect(screen.getByText("Archivé · Dernier CR n°1")).toBeTruthy();
    // In the header and in place of the status chips.
    expect(screen.getAllByText("Archivé", { selector: "span" })).toHaveLength(2);
    expect(await shownPictureText(await screen.findByRole("img", { name: "Photo du chantier Ancien chantier" }))).toBe("dernière photo");
    expect(screen.queryByRole("group", { name: "Statut du chantier" })).toBeNull();
    expect(screen.queryByRole("link", { name: "Modifier" })).toBeNull();
    expect(screen.queryByRole("region", { name: "Actions rapides" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Archiver le chantier" })).toBeNull();
    expect([...section("Informations chantier").querySelectorAll("p")].map((p) => p.textContent)).toEqual([
      "Adresse : Non renseignée",
      "Code postal : 69003",
      "Ville : Non renseignée",
      "Maître d'ouvrage : SCI Horizon",
      "Livré en 2024.",
      "Chantier archivé : modification impossible. Restaurez-le depuis la liste des chantiers archivés.",
    ]);
    expect(within(section("Réunions récentes")).getByRole("link", { name: /^#1/ })).toBeTruthy();
    expect(metric("Réunions").getAttribute("href")).toBe(`/projects/${project.id}/meetings`);
  });

  it("archives after the confirmation and goes back to the list; a failure is told and the page stays", async () => {
    const user = userEvent.setup();
    const { project, view } = await openDetail();
    await refuseWrites(env.db, "UPDATE OF deleted_at ON projects", "disque plein");
    await user.click(screen.getByRole("button", { name: "Archiver le chantier" }));
    const dialog = screen.getByRole("dialog", { name: "Archiver le chantier" });
    expect(within(dialog).getByText("Le chantier sera déplacé dans les archives.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Archiver" }));
    expect((await screen.findByRole("alert")).textContent).toContain("disque plein");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await projectsRepository.findById(project.id)).not.toBeNull();
    view.unmount();

    await env.db.execAsync("DROP TRIGGER test_refusal;");
    await showDetail(project.id);
    await user.click(screen.getByRole("button", { name: "Archiver le chantier" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Archiver" }));
    await screen.findByText("Page /projects");
    await waitFor(async () => expect((await projectsRepository.findArchived()).map((p) => p.id)).toEqual([project.id]));
  });
});
