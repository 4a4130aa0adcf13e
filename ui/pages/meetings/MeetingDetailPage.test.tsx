import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";

import { unbindAccountDb } from "../../data/account/accountDb";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { meetingAttendeesRepository } from "../../data/repositories/meetingAttendeesRepository";
import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { makeCompany, makeMeeting, makeObservation } from "../../data/testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { MeetingDetailPage } from "./MeetingDetailPage";
import { useStubbedAiUsage } from "../../assist/testing/stubAiUsage";

// Every step goes through the harness's real services: give them time on a busy machine.
configure({ asyncUtilTimeout: 5000 });

let ctx: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((state) => (ctx = state));
useStubbedAiUsage();

afterEach(() => {
  vi.restoreAllMocks();
});

/** A way to another route from outside the page. */
function GoTo({ path }: { path: string | null }) {
  const navigate = useNavigate();
  return path ? (
    <button type="button" onClick={() => navigate(path)}>
      Aller ailleurs
    </button>
  ) : null;
}

function renderPage(meetingId = ctx.meetingId, elsewhere: string | null = null) {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={[`/projects/${ctx.projectId}/meetings/${meetingId}`]}>
      <GoTo path={elsewhere} />
      <Routes>
        <Route path="/projects/:projectId/meetings/:meetingId" element={<MeetingDetailPage />} />
        <Route path="/projects/:projectId/meetings" element={<p>Liste des réunions</p>} />
        <Route path="/projects/:projectId" element={<p>Fiche du chantier</p>} />
      </Routes>
    </MemoryRouter>,
  );
  return user;
}

/** Shown once the loading state has gone. */
async function shown(): Promise<void> {
  await waitFor(() => expect(screen.queryByText("Chargement de la réunion…")).toBeNull());
}

/** The owner (lot MOA), an architect (by trade), a roofer (lot 05) and a mason (lot 02). */
async function threeGroups() {
  const owner = await makeCompany("Ville de Lyon", ctx.projectId, { email: "travaux@lyon.fr" });
  const architect = await makeCompany("Atelier Archi", ctx.projectId, { trade: "Architecte maître d'oeuvre" });
  const roofer = await makeCompany("Couverture Leroy", null);
  const mason = await makeCompany("Maçonnerie Dupont", null);
  await lotsRepository.create({ projectId: ctx.projectId, companyId: owner.id, number: "MOA", name: "Maître d'ouvrage", displayOrder: 0 });
  await lotsRepository.create({ projectId: ctx.projectId, companyId: roofer.id, number: "05", name: "Couverture", displayOrder: 2 });
  await lotsRepository.create({ projectId: ctx.projectId, companyId: mason.id, number: "02", name: "Gros œuvre", displayOrder: 1 });
  ctx.env.mutations.length = 0;
  return { owner, architect, roofer, mason };
}

const counter = (label: string) => within(screen.getByText(label, { selector: ".cv-metric__label" }).parentElement!);
const counterValue = (label: string) => counter(label).getByText(/^\d+$/).textContent;
const sectionToggle = (name: RegExp) => screen.getByRole("button", { name });
const cards = () => screen.queryAllByRole("article").map((a) => a.getAttribute("aria-label"));
const card = (name: string) => screen.getByRole("article", { name });

describe("MeetingDetailPage", () => {
  it("shows the loading state, then the meeting with its header, counters, sections and links", async () => {
    await threeGroups();
    await meetingsRepository.update(ctx.meetingId, { title: "  " });
    renderPage();
    expect(screen.getByRole("status").textContent).toBe("Chargement de la réunion…");
    await shown();

    expect(screen.getByRole("heading", { level: 1, name: "Réunion n°1" })).toBeTruthy();
    expect(screen.getByText("Chantier : Groupe scolaire")).toBeTruthy();
    expect(screen.getByText("2026-01-05", { selector: ".cv-page-header__meta" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Réunions" }).getAttribute("href")).toBe(`/projects/${ctx.projectId}/meetings`);
    expect([counterValue("Présences"), counterValue("Observations"), counterValue("Urgences / bloquants")]).toEqual(["4", "0", "0"]);

    const switcher = screen.getByRole("group", { name: "Sections de la réunion" });
    expect(within(switcher).getAllByRole("button").map((b) => b.textContent)).toEqual(["Présences 4 lignes", "Compte rendu À produire", "Observations 0 élément(s)"]);
    expect(screen.getByRole("region", { name: "Informations du compte rendu" })).toBeTruthy();
    const toggle = sectionToggle(/^Présences et convocations/);
    expect(toggle.textContent).toBe("Présences et convocations4 entreprise(s) synchronisée(s)▸");
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(screen.getByRole("button", { name: "Supprimer la réunion" }).className).toBe("cv-btn cv-btn--danger");
    expect(screen.getByRole("link", { name: "Retour chantier" }).getAttribute("href")).toBe(`/projects/${ctx.projectId}`);

    // Every participant got its row: on the first meeting of a project, summoned and present.
    const rows = await meetingAttendeesRepository.findByMeetingId(ctx.meetingId);
    expect(rows.map((r) => [r.name, r.presenceStatus, r.currentMeetingConvocation, r.nextMeetingConvocation])).toEqual([
      ["Atelier Archi", "present", "summoned", null],
      ["Couverture Leroy", "present", "summoned", null],
      ["Maçonnerie Dupont", "present", "summoned", null],
      ["Ville de Lyon", "present", "summoned", null],
    ]);
    expect(rows.every((r) => r.email === null || r.email === "travaux@lyon.fr")).toBe(true);
  });

  it("unfolds one section at a time; a chip unfolds, a toggle also folds, folded content stays mounted", async () => {
    await threeGroups();
    const user = renderPage();
    await shown();
    const toggle = sectionToggle(/^Présences et convocations/);
    expect(screen.getByRole("article", { name: "Ville de Lyon", hidden: true })).toBeTruthy();
    expect(screen.queryByRole("article")).toBeNull();

    const chip = within(screen.getByRole("group", { name: "Sections de la réunion" })).getByRole("button", { name: /^Présences/ });
    await user.click(chip);
    expect(chip.getAttribute("aria-pressed")).toBe("true");
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(toggle.textContent).toContain("▾");
    await user.click(chip);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    await user.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(chip.getAttribute("aria-pressed")).toBe("false");
    await user.click(toggle);
    expect(cards()).toEqual(["Ville de Lyon", "Atelier Archi", "Maçonnerie Dupont", "Couverture Leroy"]);
  });

  it("lists the companies summoned to this meeting first, each part in the order owner, management, enterprises", async () => {
    const { owner, architect, roofer, mason } = await threeGroups();
    // Meeting 1 announces the roofer and the architect for the next meeting.
    await meetingAttendeesRepository.ensureCompanyAttendanceRows(ctx.meetingId, [owner, architect, roofer, mason]);
    for (const row of await meetingAttendeesRepository.findByMeetingId(ctx.meetingId)) {
      const announced = row.companyId === roofer.id || row.companyId === architect.id;
      await meetingAttendeesRepository.updateAttendance(row.id, { nextMeetingConvocation: announced ? "summoned" : "not_summoned" });
    }
    const second = await makeMeeting(ctx.projectId, 2, "2026-01-12");
    const user = renderPage(second.id);
    await shown();
    await user.click(sectionToggle(/^Présences et convocations/));
    expect(cards()).toEqual(["Atelier Archi", "Couverture Leroy", "Ville de Lyon", "Maçonnerie Dupont"]);
    expect(sectionToggle(/^Présences et convocations/).textContent).toBe("Présences et convocations2 présence(s) non renseignée(s)▾");
    expect(within(screen.getByRole("group", { name: "Sections de la réunion" })).getByRole("button", { name: /^Présences/ }).textContent).toBe("Présences 2 à compléter");
    expect(within(screen.getByRole("group", { name: "Synthèse des présences" })).getAllByText(/./).map((p) => p.textContent)).toEqual([
      "2 présents",
      "0 absents",
      "0 excusés",
      "2 non convoqués",
      "2 convoqués",
    ]);
    const masonCard = within(card("Maçonnerie Dupont"));
    expect(masonCard.getByRole("button", { name: "Non renseigné" }).getAttribute("aria-pressed")).toBe("true");
    expect(masonCard.getByRole("button", { name: "Non convoqué" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("marks the attendance reviewed with the first attendance change, and saves what the chips say", async () => {
    await threeGroups();
    const user = renderPage();
    await shown();
    await user.click(sectionToggle(/^Présences et convocations/));
    expect(screen.getByRole("button", { name: "Valider les présences" }).hasAttribute("disabled")).toBe(false);

    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "N'était pas convoqué" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Présences validées" }).hasAttribute("disabled")).toBe(true));
    expect(screen.getByRole("button", { name: "Présences validées" }).className).toBe("cv-btn cv-btn--secondary");
    await waitFor(() => expect(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Présent" }).hasAttribute("disabled")).toBe(false));

    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Présent" }));
    await waitFor(() => expect(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Non renseigné" }).getAttribute("aria-pressed")).toBe("true"));
    expect(sectionToggle(/^Présences et convocations/).textContent).toBe("Présences et convocations1 présence(s) non renseignée(s)▾");
    // The summoned companies come first: the mason is now last.
    expect(cards()).toEqual(["Ville de Lyon", "Atelier Archi", "Couverture Leroy", "Maçonnerie Dupont"]);

    const stored = (await meetingAttendeesRepository.findByMeetingId(ctx.meetingId)).find((r) => r.name === "Maçonnerie Dupont")!;
    expect([stored.presenceStatus, stored.currentMeetingConvocation, stored.nextMeetingConvocation]).toEqual(["unspecified", "not_summoned", null]);
    expect((await meetingsRepository.findById(ctx.meetingId))!.attendanceReviewedAt).not.toBeNull();
    expect(ctx.env.mutations.filter((m) => m.startsWith("meeting "))).toEqual([`meeting ${ctx.meetingId} upsert`, `meeting ${ctx.meetingId} upsert`]);
  });

  it("validates the attendance once", async () => {
    await threeGroups();
    const user = renderPage();
    await shown();
    await user.click(sectionToggle(/^Présences et convocations/));
    await user.click(screen.getByRole("button", { name: "Valider les présences" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Présences validées" })).toBeTruthy());
    expect((await meetingsRepository.findById(ctx.meetingId))!.attendanceReviewedAt).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(ctx.env.mutations.filter((m) => m.startsWith("meeting "))).toEqual([`meeting ${ctx.meetingId} upsert`]);
  });

  it("tells when an attendance save or the validation fails, and leaves the page as it was", async () => {
    await threeGroups();
    const user = renderPage();
    await shown();
    await user.click(sectionToggle(/^Présences et convocations/));
    await unbindAccountDb();
    await user.click(within(card("Ville de Lyon")).getByRole("button", { name: "Absent" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Enregistrement de la présence impossible : Aucun compte connecté : la base SQLite locale n'est pas disponible.",
    );
    expect(within(card("Ville de Lyon")).getByRole("button", { name: "Présent" }).getAttribute("aria-pressed")).toBe("true");
    expect(within(card("Ville de Lyon")).getByRole("button", { name: "Absent" }).hasAttribute("disabled")).toBe(false);

    await user.click(screen.getByRole("button", { name: "Valider les présences" }));
    await waitFor(() => expect(screen.getAllByRole("alert").map((a) => a.textContent)).toContain("Validation des présences impossible : Aucun compte connecté : la base SQLite locale n'est pas disponible."));
    expect(screen.getByRole("button", { name: "Valider les présences" }).hasAttribute("disabled")).toBe(false);
  });

  it("without participant companies shows « Aucun participant » and cannot validate", async () => {
    const user = renderPage();
    await shown();
    await user.click(sectionToggle(/^Présences et convocations/));
    expect(screen.getByRole("heading", { level: 3, name: "Aucun participant" })).toBeTruthy();
    expect(screen.getByText("Aucune entreprise affectée à ce chantier.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Valider les présences" }).hasAttribute("disabled")).toBe(true);
    expect(sectionToggle(/^Présences et convocations/).textContent).toContain("0 entreprise(s) synchronisée(s)");
  });

  it("counts the observations and those urgent or blocking that are not closed", async () => {
    await makeObservation(ctx.projectId, ctx.meetingId, { status: "none", priority: "urgent" });
    await makeObservation(ctx.projectId, ctx.meetingId, { status: "todo", priority: "normal" });
    await makeObservation(ctx.projectId, ctx.meetingId, { status: "done", priority: "blocking" });
    renderPage();
    await shown();
    expect([counterValue("Observations"), counterValue("Urgences / bloquants")]).toEqual(["3", "1"]);
    expect(screen.getByText("Urgences / bloquants").parentElement!.className).toBe("cv-metric cv-metric--danger");
    expect(screen.getByText("Observations", { selector: ".cv-metric__label" }).parentElement!.className).toBe("cv-metric");
  });

  it("« + Nouvelle observation » opens the observations section on a fresh form each time; the counters follow the panel", async () => {
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Garde-corps", status: "todo", priority: "urgent" });
    const user = renderPage();
    await shown();
    const section = sectionToggle(/^Observations1 observation/);
    expect(section.textContent).toBe("Observations1 observation(s), dont 1 urgence(s) / bloquant(s)▸");
    await user.click(screen.getByRole("button", { name: "+ Nouvelle observation" }));
    expect(section.getAttribute("aria-expanded")).toBe("true");
    const rawText = screen.getByLabelText("Texte brut *") as HTMLTextAreaElement;
    await user.type(rawText, "Premier essai");
    await user.click(screen.getByRole("button", { name: "+ Nouvelle observation" }));
    expect(rawText.value).toBe("");
    await user.type(rawText, "Baliser la trémie");
    await user.selectOptions(screen.getByLabelText("Priorité"), "Bloquante");
    await user.click(screen.getByRole("button", { name: "Ajouter l'observation" }));
    await waitFor(() => expect([counterValue("Observations"), counterValue("Urgences / bloquants")]).toEqual(["2", "2"]));
    expect(within(screen.getByRole("group", { name: "Sections de la réunion" })).getByRole("button", { name: /^Observations/ }).textContent).toBe("Observations 2 élément(s)");
  });

  it.each([
    ["an unknown meeting", async () => "missing"],
    [
      "a deleted meeting",
      async () => {
        await meetingsRepository.softDelete(ctx.meetingId);
        return ctx.meetingId;
      },
    ],
  ])("shows « Réunion introuvable » for %s, with the way back", async (_, meetingId) => {
    const user = renderPage(await meetingId());
    await shown();
    expect(screen.getByRole("heading", { level: 1, name: "Réunion introuvable" })).toBeTruthy();
    expect(screen.getByText("Cette réunion n'existe pas.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "← Réunions" }).getAttribute("href")).toBe(`/projects/${ctx.projectId}/meetings`);
    await user.click(screen.getByRole("button", { name: "Retour" }));
    expect(screen.getByText("Liste des réunions")).toBeTruthy();
  });

  it("says why when the meeting cannot be read, rather than that it does not exist", async () => {
    await unbindAccountDb();
    renderPage();
    await shown();
    expect(screen.getByRole("heading", { level: 1, name: "Réunion introuvable" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Lecture de la réunion impossible : Aucun compte connecté : la base SQLite locale n'est pas disponible.");
    expect(screen.queryByText("Cette réunion n'existe pas.")).toBeNull();
  });

  it("deletes the meeting with everything it holds after the question, then goes to the meeting list", async () => {
    await threeGroups();
    await makeObservation(ctx.projectId, ctx.meetingId);
    const user = renderPage();
    await shown();
    await user.click(screen.getByRole("button", { name: "Supprimer la réunion" }));
    const dialog = screen.getByRole("dialog", { name: "Supprimer cette réunion ?" });
    expect(within(dialog).getByText("Cette réunion (et ses présences, observations, photos et rapports) sera archivée localement.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Supprimer la réunion" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    expect(await screen.findByText("Liste des réunions")).toBeTruthy();
    expect(await meetingsRepository.findById(ctx.meetingId)).toBeNull();
    expect(await meetingAttendeesRepository.findByMeetingId(ctx.meetingId)).toEqual([]);
    expect(ctx.env.mutations).toContain(`meeting ${ctx.meetingId} delete`);
  });

  it("keeps the page and alerts when the database stays busy", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    vi.spyOn(meetingsRepository, "softDelete").mockRejectedValue(new Error("Suppression de la réunion impossible: database is locked"));
    const user = renderPage();
    await shown();
    await user.click(screen.getByRole("button", { name: "Supprimer la réunion" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Suppression impossible pour le moment (base locale occupée par une sync). Réessayez dans quelques secondes."));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { level: 1, name: "Réunion n°1" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Supprimer la réunion" }).hasAttribute("disabled")).toBe(false);
  });

  it("while deleting, disables both answers and the delete button", async () => {
    let finish: () => void = () => undefined;
    vi.spyOn(meetingsRepository, "softDelete").mockReturnValue(new Promise<void>((resolve) => (finish = resolve)));
    const user = renderPage();
    await shown();
    await user.click(screen.getByRole("button", { name: "Supprimer la réunion" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Supprimer" }));
    expect(screen.getByRole("button", { name: "Suppression…" }).hasAttribute("disabled")).toBe(true);
    expect(within(screen.getByRole("dialog")).getAllByRole("button").every((b) => b.hasAttribute("disabled"))).toBe(true);
    await user.click(screen.getByRole("presentation"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    finish();
    expect(await screen.findByText("Liste des réunions")).toBeTruthy();
  });

  it("loads again, folded, when the route names another meeting", async () => {
    await threeGroups();
    const second = await makeMeeting(ctx.projectId, 2, "2026-01-12");
    await meetingsRepository.update(second.id, { title: "Réunion de réception" });
    const user = renderPage(ctx.meetingId, `/projects/${ctx.projectId}/meetings/${second.id}`);
    await shown();
    await user.click(sectionToggle(/^Présences et convocations/));
    await user.click(screen.getByRole("button", { name: "Aller ailleurs" }));
    expect(await screen.findByRole("heading", { level: 1, name: "Réunion de réception" })).toBeTruthy();
    expect(screen.getByText("2026-01-12", { selector: ".cv-page-header__meta" })).toBeTruthy();
    expect(sectionToggle(/^Présences et convocations/).getAttribute("aria-expanded")).toBe("false");
    expect(await meetingAttendeesRepository.findByMeetingId(second.id)).toHaveLength(4);
  });

  it("shows the header form's saved title in the page header", async () => {
    const user = renderPage();
    await shown();
    await user.click(within(screen.getByRole("region", { name: "Informations du compte rendu" })).getByRole("button", { name: "Modifier" }));
    await user.type(screen.getByLabelText("Titre"), "Réception des ouvrages");
    await user.click(screen.getByRole("button", { name: "Enregistrer le CR" }));
    expect(await screen.findByRole("heading", { level: 1, name: "Réception des ouvrages" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Enregistrer le CR" })).toBeNull();
  });
  it("shows the report section once unfolded, sends the attendance question to the attendance section, and notes a generated PDF", async () => {
    await threeGroups();
    const user = renderPage();
    await shown();
    const reportToggle = sectionToggle(/^Compte rendu \(PDF \/ Word\)/);
    expect(reportToggle.textContent).toBe("Compte rendu (PDF / Word)Génération et export▸");
    expect(screen.queryByText("Compte rendu", { selector: "h3" })).toBeNull();
    await user.click(within(screen.getByRole("group", { name: "Sections de la réunion" })).getByRole("button", { name: /^Compte rendu/ }));
    expect(reportToggle.getAttribute("aria-expanded")).toBe("true");

    await user.click(screen.getByRole("button", { name: "Générer le PDF" }));
    await user.click(await screen.findByRole("button", { name: "Vérifier présences" }));
    expect(sectionToggle(/^Présences et convocations/).getAttribute("aria-expanded")).toBe("true");
    expect(reportToggle.getAttribute("aria-expanded")).toBe("false");

    await meetingsRepository.update(ctx.meetingId, { status: "pdf_generated" });
    await user.click(screen.getByRole("button", { name: "Valider les présences" }));
    await screen.findByRole("button", { name: "Présences validées" });
    expect(within(screen.getByRole("group", { name: "Sections de la réunion" })).getByRole("button", { name: /^Compte rendu/ }).textContent).toBe("Compte rendu PDF prêt");
    expect(reportToggle.textContent).toBe("Compte rendu (PDF / Word)Document généré▸");
    // The preview built for the first showing ends before the account goes away.
    await screen.findByTitle("Aperçu HTML du compte rendu", {}, { timeout: 30_000 });
  }, 60_000);
});
