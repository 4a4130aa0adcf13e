import { configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useParams } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import { meetingAttendeesRepository } from "../../data/repositories/meetingAttendeesRepository";
import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { addDaysToIsoDate, todayIsoDate } from "../../data/rules/dates";
import { makeCompany, makeMeeting, makeObservation } from "../../data/testing/repoFixtures";
import { useProjectEnvPerTest, type ProjectEnv } from "../../data/testing/repoTestEnv";
import { MeetingNewPage } from "./MeetingNewPage";
import { MeetingsPage } from "./MeetingsPage";

// Every step goes through the harness's real services: give them time on a busy machine.
configure({ asyncUtilTimeout: 5000 });

let ctx: ProjectEnv;
useProjectEnvPerTest((state) => (ctx = state));
afterEach(() => vi.restoreAllMocks());

function OpenedMeeting() {
  return <h1>{`Réunion ouverte ${useParams().meetingId}`}</h1>;
}

function renderAt(path: string) {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/projects/:projectId/meetings" element={<MeetingsPage />} />
        <Route path="/projects/:projectId/meetings/new" element={<MeetingNewPage />} />
        <Route path="/projects/:projectId/meetings/:meetingId" element={<OpenedMeeting />} />
      </Routes>
    </MemoryRouter>,
  );
  return user;
}

const openNew = async () => {
  const user = renderAt(`/projects/${ctx.projectId}/meetings/new`);
  await screen.findByRole("heading", { level: 1, name: "Nouvelle réunion" });
  return user;
};
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const carryCard = () => screen.queryByRole("region", { name: "Report depuis le CR précédent" });
const create = (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Créer la réunion" }));
const openedId = async () => (await screen.findByRole("heading", { name: /^Réunion ouverte / })).textContent!.replace("Réunion ouverte ", "");

describe("MeetingsPage", () => {
  it("offers the first meeting, then lists the meetings latest first with their number, title and date", async () => {
    const user = renderAt(`/projects/${ctx.projectId}/meetings`);
    expect(await screen.findByText("Aucune réunion")).toBeTruthy();
    expect(screen.getByText("Créez la première réunion pour ce chantier.")).toBeTruthy();
    await makeMeeting(ctx.projectId, 1, "2026-01-05");
    const second = await makeMeeting(ctx.projectId, 2, "2026-01-12");
    await meetingsRepository.update(second.id, { title: "  Clos couvert " });
    await user.click(screen.getAllByRole("link", { name: "Nouvelle réunion" })[0]);
    await user.click(await screen.findByRole("link", { name: "← Réunions" }));
    const rows = await screen.findAllByRole("link", { name: /^#/ });
    expect(rows.map((r) => r.textContent)).toEqual(["#2Clos couvert2026-01-12", "#1Réunion n°12026-01-05"]);
    expect(rows[0].getAttribute("href")).toBe(`/projects/${ctx.projectId}/meetings/${second.id}`);
    expect(screen.getByRole("link", { name: "← Chantier" }).getAttribute("href")).toBe(`/projects/${ctx.projectId}`);
  });
});

describe("MeetingNewPage", () => {
  it("starts the first meeting at number 1, today, the next one a week later at 09:00, without carry-over", async () => {
    const mason = await makeCompany("Maçonnerie Dupont", ctx.projectId);
    const user = await openNew();
    expect(screen.getByText("Chantier : Groupe scolaire")).toBeTruthy();
    expect([field("Numéro").value, field("Date de réunion *").value, field("Prochaine réunion (date)").value, field("Prochaine réunion (heure)").value]).toEqual([
      "1",
      todayIsoDate(),
      addDaysToIsoDate(todayIsoDate(), 7),
      "09:00",
    ]);
    expect(field("Titre (optionnel)").placeholder).toBe("Compte rendu n°1");
    expect(carryCard()).toBeNull();

    await user.clear(field("Date de réunion *"));
    await user.type(field("Date de réunion *"), "2025-02-27");
    expect(field("Prochaine réunion (date)").value).toBe("2025-03-06");
    await user.clear(field("Date de réunion *"));
    await create(user);
    expect(screen.getByRole("alert").textContent).toBe("La date de réunion est obligatoire.");
    expect(field("Prochaine réunion (date)").value).toBe("");

    await user.type(field("Date de réunion *"), "2025-02-27");
    await user.type(field("Titre (optionnel)"), "  Lancement  ");
    await create(user);
    const meeting = await meetingsRepository.findById(await openedId());
    expect(meeting).toMatchObject({ number: 1, title: "Lancement", meetingDate: "2025-02-27", nextMeetingDate: "2025-03-06", nextMeetingTime: "09:00", status: "draft" });
    expect((await meetingAttendeesRepository.findByMeetingId(meeting!.id)).map((a) => a.companyId)).toEqual([mason.id]);
  });

  it("numbers after the highest, offers from the latest by date the open ones and those done there, and carries them", async () => {
    const roofer = await makeCompany("Couverture Leroy", ctx.projectId);
    const lot = await lotsRepository.create({ projectId: ctx.projectId, companyId: roofer.id, number: "05", name: "Couverture", displayOrder: 0 });
    const m1 = await makeMeeting(ctx.projectId, 1, "2026-01-05");
    const m2 = await makeMeeting(ctx.projectId, 2, "2026-01-19");
    await makeMeeting(ctx.projectId, 3, "2026-01-12");
    await makeObservation(ctx.projectId, m2.id, { rawText: "Tuiles cassées", lotId: lot.id, companyId: roofer.id });
    await makeObservation(ctx.projectId, m2.id, { rawText: "Annulée", status: "cancelled" });
    await makeObservation(ctx.projectId, m2.id, { rawText: "Sans statut", status: "none" });
    await makeObservation(ctx.projectId, m2.id, { rawText: "Faite à la 2", status: "done" });
    await makeObservation(ctx.projectId, m2.id, { rawText: "Faite à la 1", status: "done", markedDoneAtMeetingId: m1.id });
    await makeObservation(ctx.projectId, m2.id, { rawText: "Rappel", status: "reported" });
    for (const name of ["a", "b"]) {
      await photosRepository.create({ projectId: ctx.projectId, meetingId: m2.id, localUri: ctx.env.writeAccountFile(`photos/meetings/${m2.id}/cr/${name}.jpg`), fileName: `${name}.jpg`, isIncludedInReport: true });
    }

    const user = await openNew();
    expect(field("Numéro").value).toBe("4");
    const card = within(carryCard()!);
    expect(carryCard()!.querySelector(".cv-meeting-carry__summary")!.textContent).toBe("Réunion précédente : CR n°2 — 3 observations seront recopiées, avec leurs photos jointes.");
    expect(card.getByText("Photos générales de fin de CR : 2 disponibles. Elles ne sont pas reportées par défaut.")).toBeTruthy();

    await user.click(card.getByRole("button", { name: "Personnaliser la sélection" }));
    const list = () => within(card.getByRole("group", { name: "Observations à reporter" }));
    expect(list().getAllByRole("button").map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["✓Tuiles casséesCouverture Leroy", "true"],
      ["✓Faite à la 2Généralités", "true"],
      ["✓RappelGénéralités", "true"],
    ]);
    await user.click(card.getByRole("button", { name: "Tri : métier" }));
    expect(list().getAllByRole("button").map((b) => b.textContent)).toEqual(["✓Tuiles casséesCouverture Leroy", "✓Faite à la 2Généralités", "✓RappelGénéralités"]);
    expect(card.getByRole("button", { name: "Tri : entreprise" })).toBeTruthy();
    await user.click(list().getByRole("button", { name: /^Rappel/ }));
    expect(card.getByText("2 sélectionnées")).toBeTruthy();
    expect(card.getByText("2 observations")).toBeTruthy();

    await create(user);
    const created = await openedId();
    const carried = await observationsRepository.findByMeetingId(created);
    expect(carried.map((o) => [o.rawText, o.status, o.pdfStrikethrough, o.markedDoneAtMeetingId === m2.id])).toEqual([
      ["Tuiles cassées", "todo", false, false],
      ["Faite à la 2", "done", true, true],
    ]);
    expect(await photosRepository.findByMeetingGeneral(created)).toEqual([]);
  });

  it("with nothing ticked carries only the general photos; with carry-over off says so", async () => {
    const m1 = await makeMeeting(ctx.projectId, 1, "2026-01-05");
    await makeObservation(ctx.projectId, m1.id, { rawText: "Ouverte" });
    for (const name of ["a", "b", "c"]) {
      await photosRepository.create({ projectId: ctx.projectId, meetingId: m1.id, localUri: ctx.env.writeAccountFile(`photos/meetings/${m1.id}/cr/${name}.jpg`), fileName: `${name}.jpg`, isIncludedInReport: true });
    }
    const user = await openNew();
    const card = within(carryCard()!);
    await user.click(card.getByRole("checkbox", { name: "Reporter les observations du CR précédent" }));
    expect(card.getByText("Aucun report d'observation depuis le dernier CR ne sera fait.")).toBeTruthy();
    expect(card.queryByRole("button", { name: "Personnaliser la sélection" })).toBeNull();
    await user.click(card.getByRole("checkbox", { name: "Reporter les observations du CR précédent" }));
    await user.click(card.getByRole("button", { name: "Personnaliser la sélection" }));
    await user.click(card.getByRole("button", { name: "Tout désélectionner" }));
    expect(card.getByText("0 observation")).toBeTruthy();
    await user.click(card.getByRole("checkbox", { name: "Reporter les photos générales du CR précédent" }));
    await create(user);
    const created = await openedId();
    expect(await observationsRepository.findByMeetingId(created)).toEqual([]);
    const photos = await photosRepository.findByMeetingGeneral(created);
    expect(photos).toHaveLength(3);
    expect(photos.every((p) => p.localUri.startsWith(`${ctx.env.root}/photos/meetings/${created}/cr/`))).toBe(true);
  });

  it("shows a busy database in the error line and stays; opens the meeting that exists when its attendance rows fail", async () => {
    await makeCompany("Maçonnerie Dupont", ctx.projectId);
    const user = await openNew();
    vi.spyOn(meetingsRepository, "create").mockRejectedValueOnce(new Error("database is locked"));
    await create(user);
    expect((await screen.findByRole("alert")).textContent).toBe("Base locale occupée (synchronisation en cours). Réessayez dans quelques secondes.");
    expect(await meetingsRepository.findByProjectId(ctx.projectId)).toEqual([]);

    vi.spyOn(meetingAttendeesRepository, "ensureCompanyAttendanceRows").mockRejectedValueOnce(new Error("disk I/O error"));
    await create(user);
    const opened = await openedId();
    expect((await meetingsRepository.findByProjectId(ctx.projectId)).map((m) => m.id)).toEqual([opened]);
  });
});
