import { rmSync } from "node:fs";

import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import type { OprLocation, OprObservation } from "../../data/repositories/opr/oprRecords";
import { userPictures } from "../../data/testing/userPictures";
import { oprLocationsRepository, oprMediaRepository } from "../../data/repositories/opr/oprRepository";
import { makeCompany } from "../../data/testing/repoFixtures";
import { useProjectEnvPerTest, type ProjectEnv } from "../../data/testing/repoTestEnv";
import { createOprLocation } from "../preparation/participantService";
import { createOprSession } from "../sessionService";
import { OprObservationsPanel } from "./OprObservationsPanel";
import { createOprObservation, transitionOprObservation } from "./reservationService";

configure({ asyncUtilTimeout: 10_000 });

let ctx: ProjectEnv;
useProjectEnvPerTest((state) => (ctx = state));
afterEach(() => vi.restoreAllMocks());

/** The panel as the page holds it: the session's live reservations and locations, read again after each change. */
function Host({ sessionId, initial, locations }: { sessionId: string; initial: OprObservation[]; locations: OprLocation[] }) {
  const [observations, setObservations] = useState(initial);
  return (
    <OprObservationsPanel
      projectId={ctx.projectId}
      sessionId={sessionId}
      observations={observations}
      locations={locations}
      canEdit
      onChanged={async () => setObservations(await oprObservationsRepository.findBySessionId(sessionId))}
    />
  );
}

async function renderSession(build: (sessionId: string) => Promise<void>) {
  const session = await createOprSession({ projectId: ctx.projectId });
  await build(session.id);
  const [observations, locations] = await Promise.all([oprObservationsRepository.findBySessionId(session.id), oprLocationsRepository.findBySessionId(session.id)]);
  render(<Host sessionId={session.id} initial={observations} locations={locations} />);
  return { user: userEvent.setup(), sessionId: session.id };
}

const row = (sequence: number) => screen.getByRole("listitem", { name: `Réserve #${sequence}` });
const move = (id: string, toStatus: OprObservation["status"], comment: string | null = "ok", controllerName: string | null = "C") =>
  transitionOprObservation(id, { toStatus, comment, controllerName, occurredAt: new Date().toISOString() });

describe("the reservations panel", () => {
  it("shows active reservations by default; the three filters apply together", async () => {
    const { user } = await renderSession(async (sessionId) => {
      const hall = await createOprLocation({ sessionId, name: "Hall" });
      const [a, b] = [await createOprObservation({ sessionId, findingText: "A", locationId: hall.id, locationLabelSnapshot: "Hall" }), await createOprObservation({ sessionId, findingText: "B" })];
      const lifted = await createOprObservation({ sessionId, findingText: "C" });
      const cancelled = await createOprObservation({ sessionId, findingText: "D" });
      for (const status of ["correction_declared", "to_check", "lifted"] as const) await move(lifted.id, status);
      await move(cancelled.id, "cancelled", "Doublon");
      expect([a.sequence, b.sequence]).toEqual([1, 2]);
    });
    expect(screen.getByText("2 affichée(s)")).toBeTruthy();
    expect(screen.queryByRole("listitem", { name: "Réserve #3" })).toBeNull();
    await user.selectOptions(screen.getByLabelText("Filtrer par statut"), "Tous les statuts");
    expect(screen.getByText("4 affichée(s)")).toBeTruthy();
    await user.selectOptions(screen.getByLabelText("Filtrer par localisation"), "Hall");
    expect(screen.getByText("1 affichée(s)")).toBeTruthy();
    expect(within(row(1)).getByText("Hall")).toBeTruthy();
    await user.selectOptions(screen.getByLabelText("Filtrer par criticité"), "Bloquante");
    expect(screen.getByText("Aucune réserve pour ces filtres.")).toBeTruthy();
  });

  it("offers the moves of each status; a lifting without controller shows the refusal and leaves the reservation as it was", async () => {
    let id = "";
    const { user } = await renderSession(async (sessionId) => {
      const made = await createOprObservation({ sessionId, findingText: "A" });
      id = made.id;
      await move(id, "correction_declared");
      await move(id, "to_check");
    });
    await user.click(within(row(1)).getByRole("button", { name: "Changer l’état" }));
    const target = within(row(1)).getByLabelText("Nouvel état") as HTMLSelectElement;
    expect([...target.options].map((o) => o.text)).toEqual(["Choisir…", "Levée", "Reprise insuffisante", "Contestée", "Annulée"]);
    expect((within(row(1)).getByRole("button", { name: "Valider" }) as HTMLButtonElement).disabled).toBe(true);
    await user.selectOptions(target, "Levée");
    await user.type(within(row(1)).getByLabelText("Commentaire *"), "Conforme");
    expect(within(row(1)).getByLabelText("Contrôleur *")).toBeTruthy();
    await user.click(within(row(1)).getByRole("button", { name: "Valider" }));
    expect((await screen.findByRole("alert")).textContent).toBe("L'identité du contrôleur est obligatoire pour lever une réserve.");
    expect((await oprObservationsRepository.findById(id))!.status).toBe("to_check");
    // The move form stays open with its values after the failure.
    await user.type(within(row(1)).getByLabelText("Contrôleur *"), "M. Durand");
    await user.click(within(row(1)).getByRole("button", { name: "Valider" }));
    await waitFor(() => expect(screen.queryByRole("listitem", { name: "Réserve #1" })).toBeNull());
    await user.selectOptions(screen.getByLabelText("Filtrer par statut"), "Tous les statuts");
    expect(within(row(1)).queryByRole("button", { name: "Changer l’état" })).toBeNull();
    await user.click(within(row(1)).getByRole("button", { name: "Historique" }));
    const lines = (await within(row(1)).findAllByRole("listitem")).map((li) => li.textContent);
    expect(lines[0]).toMatch(/^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2} — Ouverte$/);
    expect(lines.at(-1)).toMatch(/ — À contrôler → Levée · M\. Durand · Conforme$/);
  });

  it("edits an imported reservation without losing its lot and company links, its date-only due date shown as it is", async () => {
    let id = "";
    const { user } = await renderSession(async (sessionId) => {
      const company = await makeCompany("Dupont", ctx.projectId);
      const lot = await lotsRepository.create({ projectId: ctx.projectId, name: "Gros œuvre", displayOrder: 1 });
      id = (await createOprObservation({ sessionId, findingText: "Joint", lotId: lot.id, companyId: company.id, companyNameSnapshot: "Dupont", dueAt: "2025-06-30", sourceObservationId: "cr-1" })).id;
    });
    await user.click(within(row(1)).getByRole("button", { name: "Modifier" }));
    const form = screen.getByRole("form", { name: "Modifier la réserve" });
    expect((within(form).getByLabelText("Échéance") as HTMLInputElement).value).toBe("2025-06-30");
    await user.clear(within(form).getByLabelText("Constat *"));
    await user.type(within(form).getByLabelText("Constat *"), "  ");
    await user.click(within(form).getByRole("button", { name: "Enregistrer la réserve" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Le constat de l’observation est obligatoire.");
    await user.clear(within(form).getByLabelText("Constat *"));
    await user.type(within(form).getByLabelText("Constat *"), "Joint repris");
    await user.click(within(form).getByRole("button", { name: "Enregistrer la réserve" }));
    await screen.findByRole("form", { name: "Nouvelle réserve" });
    const stored = (await oprObservationsRepository.findById(id))!;
    expect(stored).toMatchObject({ findingText: "Joint repris", companyNameSnapshot: "Dupont", sourceObservationId: "cr-1" });
    expect(stored.lotId).not.toBeNull();
    expect(stored.companyId).not.toBeNull();
  });

  it("shows a photo whose file is gone as absent and still removes it; opening a photo never moves the page and, without a window, hands the file to the desktop", async () => {
    let observationId = "";
    await renderSession(async (sessionId) => {
      observationId = (await createOprObservation({ sessionId, findingText: "A" })).id;
      for (const name of ["vue.jpg", "perdue.jpg"]) {
        const localUri = ctx.env.writeAccountFile(`opr/projects/${ctx.projectId}/sessions/${sessionId}/observations/${observationId}/${name}`);
        await oprMediaRepository.create({ sessionId, observationId, usage: "after", localUri, fileName: name });
        if (name === "perdue.jpg") rmSync(localUri);
      }
    });
    const [kept, lost] = await oprMediaRepository.findByObservationId(observationId);
    const user = userEvent.setup();
    const gallery = within(row(1)).getByRole("group", { name: "Photos de la réserve" });
    await within(gallery).findByText("2 photo(s)");
    await within(gallery).findByText("Fichier absent");
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const address = window.location.href;
    await user.click(await within(gallery).findByRole("button", { name: "vue.jpg" }));
    expect(open).toHaveBeenCalledWith(expect.stringMatching(/^blob:/), "_blank");
    expect(window.location.href).toBe(address);
    await waitFor(async () => expect(await harnessControl(harness, "opener.opened")).toContainEqual({ operation: "open_path", target: kept.localUri }));
    expect(within(gallery).getAllByText("Après")).toHaveLength(2);

    vi.spyOn(window, "confirm").mockReturnValue(true);
    const removals = within(gallery).getAllByRole("button", { name: "Supprimer" });
    expect(kept.id).not.toBe(lost.id);
    await user.click(removals[1]);
    await within(gallery).findByText("1 photo(s)");
    expect(window.confirm).toHaveBeenCalledWith("Supprimer cette photo OPR et son fichier local ?");
    expect((await oprMediaRepository.findByObservationId(observationId)).map((m) => m.id)).toEqual([kept.id]);
  });

  it("shows on the gallery's error line the latest failure: a failed import replaces a failed reading", async () => {
    vi.spyOn(oprMediaRepository, "findByObservationId").mockRejectedValueOnce(new Error("Lecture des photos refusée"));
    await renderSession(async (sessionId) => {
      await createOprObservation({ sessionId, findingText: "A" });
    });
    const user = userEvent.setup();
    const gallery = within(row(1)).getByRole("group", { name: "Photos de la réserve" });
    expect((await within(gallery).findByRole("alert")).textContent).toBe("Lecture des photos refusée");
    const [gone] = userPictures("absente.jpg");
    rmSync(gone);
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [gone] });
    await user.click(within(gallery).getByRole("button", { name: "Importer des photos" }));
    await waitFor(() => expect(within(gallery).getByRole("alert").textContent).toMatch(/failed to copy file/));
  });
});
