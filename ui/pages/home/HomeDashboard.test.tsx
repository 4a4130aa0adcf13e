import { render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it } from "vitest";

import { unbindAccountDb } from "../../data/account/accountDb";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { makeCompany, makeMeeting, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest } from "../../data/testing/repoTestEnv";
import { greeting, HomeDashboard, type DashboardUser } from "./HomeDashboard";

useRepoTestEnvPerTest(() => undefined);

const MARIE: DashboardUser = { id: 7, first_name: "Marie", last_name: "Curie", email: "marie@example.fr" };

function renderHome(props: { user?: DashboardUser | null; lastSyncAt?: string | null } = {}) {
  const tree = (lastSyncAt: string | null) => (
    <MemoryRouter>
      <HomeDashboard user={props.user === undefined ? MARIE : props.user} lastSyncAt={lastSyncAt} syncPanel={<section aria-label="Synchronisation" />} />
    </MemoryRouter>
  );
  const view = render(tree(props.lastSyncAt ?? null));
  return { ...view, syncCompleted: (at: string) => view.rerender(tree(at)) };
}

/** The value shown by the tile whose label is `label`. */
function tile(label: string): string {
  return screen.getByText(label).previousElementSibling!.textContent!;
}

function tiles(): string[] {
  return ["Chantiers actifs", "Réunions locales", "Entreprises"].map(tile);
}

const assignLot = (projectId: string, companyId: string | null, name = "Gros œuvre") =>
  lotsRepository.create({ projectId, companyId, number: "02", name, displayOrder: 0 });

describe("home page greeting", () => {
  it.each<[DashboardUser | null, string]>([
    [MARIE, "Bonjour, Marie Curie"],
    [{ id: 1, first_name: "Marie", last_name: null, email: "m@example.fr" }, "Bonjour, Marie"],
    [{ id: 1, first_name: "", last_name: "Curie", email: "m@example.fr" }, "Bonjour, Curie"],
    [{ id: 1, first_name: null, last_name: "", email: "m@example.fr" }, "Bonjour, m@example.fr"],
    [{ id: 1, email: "" }, "Bienvenue sur Corvalinde"],
    [null, "Bienvenue sur Corvalinde"],
  ])("%j is greeted with %j", (user, expected) => {
    expect(greeting(user)).toBe(expected);
  });
});

describe("HomeDashboard", () => {
  it("greets, counts and offers the shortcuts, then the sync card", async () => {
    renderHome();
    expect(screen.getByRole("heading", { level: 2, name: "Bonjour, Marie Curie" })).toBeTruthy();
    expect(screen.getByText("Tableau de bord — chantiers, entreprises et synchronisation.")).toBeTruthy();
    await waitFor(() => expect(tiles()).toEqual(["0", "0", "0"]));

    const links = screen.getAllByRole("link");
    expect(links.map((link) => [link.textContent, link.getAttribute("href")])).toEqual([
      ["0Chantiers actifs", "/projects"],
      ["0Entreprises", "/companies"],
      ["Voir les chantiers", "/projects"],
      ["Nouveau chantier", "/projects/new"],
      ["Annuaire entreprises", "/companies"],
      ["Chantiers", "/projects"],
    ]);
    expect(screen.getByRole("link", { name: "Voir les chantiers" }).className).toBe("cv-btn cv-btn--primary");
    expect(within(screen.getByText("Réunions locales").parentElement!).queryByRole("link")).toBeNull();
    const panel = screen.getByRole("region", { name: "Synchronisation" });
    expect(panel.compareDocumentPosition(screen.getByRole("link", { name: "Chantiers" })) & Node.DOCUMENT_POSITION_PRECEDING).toBeTruthy();
  });

  it("counts live projects, every live meeting, and each company holding a live lot once", async () => {
    const school = await makeProject({ name: "École" });
    const gym = await makeProject({ name: "Gymnase", status: "paused" });
    const both = await makeCompany("Maçonnerie Dupont", null);
    const single = await makeCompany("Plomberie Martin", null);
    await makeCompany("Sans lot", null);
    await assignLot(school.id, both.id);
    await assignLot(gym.id, both.id, "Charpente");
    await assignLot(gym.id, single.id, "Plomberie");
    await assignLot(gym.id, null, "Électricité");
    await makeMeeting(school.id, 1, "2025-03-04");
    await makeMeeting(gym.id, 1, "2025-03-05");
    await makeMeeting(gym.id, 2, "2025-03-12");

    const first = renderHome();
    await waitFor(() => expect(tiles()).toEqual(["2", "3", "2"]));
    first.unmount();

    // Archiving a project changes the first tile only.
    await projectsRepository.softDelete(school.id);
    renderHome();
    await waitFor(() => expect(tiles()).toEqual(["1", "3", "2"]));
  });

  it("follows a completed synchronisation without leaving the page", async () => {
    const view = renderHome();
    await waitFor(() => expect(tiles()).toEqual(["0", "0", "0"]));
    // Rows written as a pull would write them: no change notice reaches the page.
    const project = await makeProject({ name: "Arrivé du cloud" });
    const company = await makeCompany("Couverture Leroy", null);
    await assignLot(project.id, company.id);
    await makeMeeting(project.id, 1, "2025-04-01");
    view.syncCompleted("2025-04-01T10:00:00.000Z");
    await waitFor(() => expect(tiles()).toEqual(["1", "1", "1"]));
  });

  it("puts the meeting and company tiles back on … when the local database cannot be read", async () => {
    const view = renderHome();
    await waitFor(() => expect(tiles()).toEqual(["0", "0", "0"]));
    await unbindAccountDb();
    view.syncCompleted("2025-04-01T10:00:00.000Z");
    await waitFor(() => expect(tiles()).toEqual(["0", "…", "…"]));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
