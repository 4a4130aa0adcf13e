import { configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";

import type { OprDocumentsPanelProps } from "../../opr/documents/OprDocumentsPanel";
import { makeProject } from "../../data/testing/repoFixtures";
import { useProjectEnvPerTest, type ProjectEnv } from "../../data/testing/repoTestEnv";
import { createOprParticipant } from "../../opr/preparation/participantService";
import { createOprObservation, transitionOprObservation } from "../../opr/reservations/reservationService";
import { oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import { createOprSession, transitionOprSession } from "../../opr/sessionService";
import { OprSessionDetailPage } from "./OprSessionDetailPage";
import { OprSessionNewPage } from "./OprSessionNewPage";
import { OprSessionsPage } from "./OprSessionsPage";

configure({ asyncUtilTimeout: 10_000 });

const documentsPanels: OprDocumentsPanelProps[] = [];
vi.mock("../../opr/documents/OprDocumentsPanel", () => ({
  OprDocumentsPanel: (props: OprDocumentsPanelProps) => {
    documentsPanels.push(props);
    return <p>Panneau des documents</p>;
  },
}));

const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Paris";
});
afterAll(() => {
  process.env.TZ = zone;
});

let ctx: ProjectEnv;
useProjectEnvPerTest((state) => (ctx = state));

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/projects/:projectId/opr" element={<OprSessionsPage />} />
        <Route path="/projects/:projectId/opr/new" element={<OprSessionNewPage />} />
        <Route path="/projects/:projectId/opr/:sessionId" element={<OprSessionDetailPage />} />
      </Routes>
    </MemoryRouter>,
  );
  return userEvent.setup();
}

const now = () => new Date().toISOString();

describe("the session list and the creation page", () => {
  it("leads from an empty list to a first session titled OPR n°1 in draft", async () => {
    const user = renderAt(`/projects/${ctx.projectId}/opr`);
    await screen.findByRole("heading", { name: "Aucune session OPR" });
    expect(screen.getByText("Préparez la première visite préalable à la réception.")).toBeTruthy();
    await user.click(screen.getAllByRole("link", { name: "Nouvelle OPR" })[0]);
    await screen.findByRole("heading", { level: 1, name: "Nouvelle session OPR" });
    expect((screen.getByLabelText("Titre") as HTMLInputElement).placeholder).toBe("OPR générale, bâtiment A…");
    await user.click(screen.getByRole("button", { name: "Créer la session OPR" }));
    await screen.findByRole("heading", { level: 1, name: "OPR n°1" });
    const info = screen.getByRole("form", { name: "Informations de la session" });
    expect(within(info).getByText("Brouillon")).toBeTruthy();
    expect(within(info).getByRole("button", { name: "Passer à « Préparée »" })).toBeTruthy();
  });

  it("lists sessions newest first with the planned time in local time", async () => {
    await createOprSession({ projectId: ctx.projectId, title: "Bâtiment A", scheduledAt: "2026-03-10T13:30:00.000Z" });
    await createOprSession({ projectId: ctx.projectId });
    renderAt(`/projects/${ctx.projectId}/opr`);
    const rows = await screen.findAllByRole("link", { name: /^#\d/ });
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringMatching(/^#2OPR n°2OPR-0002-P\w+ · BrouillonDate non planifiée$/),
      expect.stringMatching(/^#1Bâtiment AOPR-0001-P\w+ · Brouillon10\/03\/2026 14:30:00$/),
    ]);
  });
});

describe("the session page", () => {
  it("refuses a session of another project", async () => {
    const other = await makeProject({ name: "Autre" });
    const session = await createOprSession({ projectId: other.id });
    renderAt(`/projects/${ctx.projectId}/opr/${session.id}`);
    await screen.findByRole("heading", { level: 1, name: "Session OPR introuvable" });
    expect(screen.getByRole("alert").textContent).toBe("Session OPR introuvable pour ce chantier.");
  });

  it("saves the information trimmed, blanks as none, the planned time kept; the move drops what was not saved", async () => {
    const session = await createOprSession({ projectId: ctx.projectId, title: "Bâtiment A", scheduledAt: "2026-03-10T13:30:00.000Z" });
    const user = renderAt(`/projects/${ctx.projectId}/opr/${session.id}`);
    await screen.findByRole("heading", { level: 1, name: "Bâtiment A" });
    const info = screen.getByRole("form", { name: "Informations de la session" });
    const field = (label: string) => within(info).getByLabelText(label) as HTMLInputElement;
    expect(field("Date planifiée").value).toBe("2026-03-10T14:30");
    await user.clear(field("Titre"));
    await user.type(field("DOE"), "  DOE remis  ");
    await user.type(field("Nettoyage"), "   ");
    await user.selectOptions(field("Proposition de réception"), "Réception avec réserves");
    await user.click(within(info).getByRole("button", { name: "Enregistrer" }));
    await screen.findByRole("heading", { level: 1, name: "OPR n°1" });
    expect(await oprSessionsRepository.findById(session.id)).toMatchObject({
      title: null,
      scheduledAt: "2026-03-10T13:30:00.000Z",
      doeState: "DOE remis",
      cleaningState: null,
      receptionProposal: "with_reservations",
      proposedCompletionAt: null,
    });
    expect(field("Date planifiée").value).toBe("2026-03-10T14:30");

    await user.type(field("Notes"), "pas enregistré");
    await user.click(within(info).getByRole("button", { name: "Passer à « Préparée »" }));
    await within(info).findByText("Préparée");
    expect(field("Notes").value).toBe("");
    expect(await oprSessionsRepository.findById(session.id)).toMatchObject({ status: "prepared", notes: null });
  });

  it("counts the reservations in its figures and chips", async () => {
    const session = await createOprSession({ projectId: ctx.projectId });
    const ids = [];
    for (const findingText of ["a", "b", "c"]) ids.push((await createOprObservation({ sessionId: session.id, findingText })).id);
    for (const id of ids.slice(1)) {
      await transitionOprObservation(id, { toStatus: "correction_declared", occurredAt: now() });
      await transitionOprObservation(id, { toStatus: "to_check", occurredAt: now() });
    }
    await transitionOprObservation(ids[2], { toStatus: "lifted", comment: "ok", controllerName: "C", occurredAt: now() });
    renderAt(`/projects/${ctx.projectId}/opr/${session.id}`);
    await screen.findByRole("heading", { level: 1, name: "OPR n°1" });
    const figure = (label: string) => screen.getByText(label, { selector: ".cv-metric__label" }).parentElement!;
    expect([figure("Réserves"), figure("Actives"), figure("À contrôler"), figure("Levées")].map((f) => [f.firstChild!.textContent, f.className])).toEqual([
      ["3", "cv-metric"],
      ["2", "cv-metric cv-metric--warn"],
      ["1", "cv-metric cv-metric--danger"],
      ["1", "cv-metric"],
    ]);
    const steps = screen.getByRole("navigation", { name: "Étapes de la session OPR" });
    expect(within(steps).getAllByRole("button").map((b) => b.textContent)).toEqual(["1. Préparation 0 participant(s)", "2. Visite 3 réserve(s)", "3. Suivi 1 à contrôler", "4. Documents"]);
  });

  it("writes nothing more once archived, and the documents panel generates no version", async () => {
    const session = await createOprSession({ projectId: ctx.projectId });
    await createOprParticipant({ sessionId: session.id, name: "Léa" });
    await createOprObservation({ sessionId: session.id, findingText: "a" });
    for (const status of ["prepared", "in_progress", "closed", "archived"] as const) await transitionOprSession(session.id, status);
    const user = renderAt(`/projects/${ctx.projectId}/opr/${session.id}`);
    const info = await screen.findByRole("form", { name: "Informations de la session" });
    expect(within(info).getByText("Archivée")).toBeTruthy();
    expect((within(info).getByLabelText("Titre") as HTMLInputElement).disabled).toBe(true);
    expect(within(info).queryByRole("button")).toBeNull();
    expect(screen.queryByRole("form", { name: "Ajouter un participant" })).toBeNull();
    expect(screen.queryByRole("form", { name: "Ajouter une localisation" })).toBeNull();
    await user.click(screen.getByRole("button", { name: /^2\. Visite/ }));
    await screen.findByRole("heading", { name: "Réserves constatées" });
    expect(screen.queryByRole("form", { name: "Nouvelle réserve" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Modifier" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Importer des photos" })).toBeNull();
    await user.click(screen.getByRole("button", { name: /^4\. Documents/ }));
    await screen.findByText("Panneau des documents");
    expect(documentsPanels.at(-1)).toMatchObject({ projectId: ctx.projectId, sessionId: session.id, canGenerate: false });
    expect(documentsPanels.at(-1)!.participants.map((p) => p.name)).toEqual(["Léa"]);
  });
});
