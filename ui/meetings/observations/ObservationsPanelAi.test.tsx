// The AI actions of the observations panel through the harness's real services
// and the fake cloud: proposals reviewed before anything is written.
import { cleanup, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import type { Observation } from "../../data/repositories/observationRecords";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { makeCompany, makeObservation } from "../../data/testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { authService } from "../../shell/auth/authService";
import { tokenStorage } from "../../shell/auth/tokenStorage";
import { DEMO_CREDENTIALS, useDemoCloud } from "../../shell/testing/cloudTestEnv";
import { ObservationsPanel, type ObservationsPanelProps } from "./ObservationsPanel";

configure({ asyncUtilTimeout: 5000 });

let ctx: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((state) => (ctx = state));
const cloud = useDemoCloud();
beforeEach(async () => {
  tokenStorage.clear();
  await authService.login(DEMO_CREDENTIALS);
  await cloud.control.clearRequests();
});
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

type Placement = Pick<ObservationsPanelProps, "lots" | "companies">;

async function masonLot() {
  const mason = await makeCompany("Maçonnerie Dupont", ctx.projectId);
  const lot02 = await lotsRepository.create({ projectId: ctx.projectId, companyId: mason.id, number: "02", name: "Gros œuvre", displayOrder: 0 });
  return { mason, lot02, placement: { lots: [lot02], companies: [mason] } };
}

function Host({ placement, initial }: { placement: Placement; initial: Observation[] }) {
  const [observations, setObservations] = useState(initial);
  return (
    <ObservationsPanel
      projectId={ctx.projectId}
      meetingId={ctx.meetingId}
      {...placement}
      observations={observations}
      createSignal={0}
      onObservationsChange={setObservations}
    />
  );
}

async function renderPanel(placement: Placement) {
  const user = userEvent.setup();
  render(<Host placement={placement} initial={await observationsRepository.findByMeetingId(ctx.meetingId)} />);
  await screen.findByText(/^IA : \d+ action\(s\) restante\(s\)/);
  return user;
}

const rawText = () => screen.getByLabelText("Texte brut *") as HTMLTextAreaElement;
const formattedText = () => screen.getByLabelText("Texte formaté") as HTMLTextAreaElement;
const openEditor = (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: /^Nouvelle observation/ }));
const aiRequests = async () => (await cloud.control.requests()).filter((request) => request.path.startsWith("/api/ai/"));

describe("single AI actions of the editor", () => {
  it("shows the proposal beside the text as typed; « Appliquer » fills the field, « Annuler » leaves the form", async () => {
    const { placement } = await masonLot();
    const user = await renderPanel(placement);
    await openEditor(user);
    await user.click(within(screen.getByRole("group", { name: "Lots du chantier" })).getByRole("button", { name: /^02 - Gros œuvre/ }));
    await user.type(rawText(), "voir le cctp");
    await cloud.control.queueAiAnswer({ endpoint: "rewrite", formattedText: "Consulter le CCTP." });
    await user.click(screen.getByRole("button", { name: "IA améliorer" }));
    const dialog = await screen.findByRole("dialog", { name: "Amélioration IA" });
    expect(within(within(dialog).getByRole("region", { name: "Avant" })).getByText("voir le cctp")).toBeTruthy();
    expect(within(within(dialog).getByRole("region", { name: "Proposition" })).getByText("Consulter le CCTP.")).toBeTruthy();
    expect((await aiRequests()).map((request) => request.body)).toEqual([
      { rawText: "voir le CCTP", tone: "professionnel", lotLabel: "02 - Gros œuvre", companyName: "Maçonnerie Dupont" },
    ]);
    await user.click(within(dialog).getByRole("button", { name: "Appliquer" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect([rawText().value, formattedText().value]).toEqual(["voir le cctp", "Consulter le CCTP."]);
    expect(await observationsRepository.findByMeetingId(ctx.meetingId)).toEqual([]);

    // The correction works on the display text (now the formatted one) and fills the raw text; cancelling changes nothing.
    await cloud.control.queueAiAnswer({ endpoint: "correct", formattedText: "<b>Texte</b> corrigé" });
    await user.click(screen.getByRole("button", { name: "IA corriger" }));
    const correction = await screen.findByRole("dialog", { name: "Correction IA" });
    // An answer holding markup is shown as its characters, never as markup.
    expect(within(correction).getByText("<b>Texte</b> corrigé")).toBeTruthy();
    expect(correction.querySelector("b")).toBeNull();
    await user.click(within(correction).getByRole("button", { name: "Annuler" }));
    expect([rawText().value, formattedText().value]).toEqual(["voir le cctp", "Consulter le CCTP."]);
    await cloud.control.queueAiAnswer({ endpoint: "correct", formattedText: "<b>Texte</b> corrigé" });
    await user.click(screen.getByRole("button", { name: "IA corriger" }));
    await user.click(within(await screen.findByRole("dialog", { name: "Correction IA" })).getByRole("button", { name: "Appliquer" }));
    expect(rawText().value).toBe("<b>Texte</b> corrigé");
  });

  it("a refused call shows its message and leaves the text exactly as it was", async () => {
    const { placement } = await masonLot();
    const user = await renderPanel(placement);
    await openEditor(user);
    await user.type(rawText(), "  chape fissurée ");
    await cloud.control.addFault({ kind: "status", path: "/api/ai/*", status: 503, body: { code: "AI_PROVIDER_NOT_CONFIGURED", message: "x" } });
    await user.click(screen.getByRole("button", { name: "Note → observation" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Service IA temporairement indisponible.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect([rawText().value, formattedText().value]).toEqual(["  chape fissurée ", ""]);
    expect(screen.getByRole("button", { name: "Note → observation" })).toHaveProperty("disabled", false);
  });

  it("with an exhausted quota the line says so and every AI button is disabled", async () => {
    const { placement } = await masonLot();
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Reprise enduit" });
    await cloud.control.setAiUsage({ monthlyLimit: 3, usedActions: 3 });
    const user = userEvent.setup();
    render(<Host placement={placement} initial={await observationsRepository.findByMeetingId(ctx.meetingId)} />);
    expect(await screen.findByText("IA : 0 action(s) restante(s) sur 3 (2026-12) — quota épuisé.")).toBeTruthy();
    await openEditor(user);
    await user.type(rawText(), "chape");
    for (const name of ["IA améliorer", "IA corriger", "Note → observation", "Améliorer les observations (IA)"]) {
      expect(screen.getByRole("button", { name })).toHaveProperty("disabled", true);
    }
  });

  it("a refusal for quota shows beside the buttons that asked, and the quota line reads the quota again", async () => {
    const { placement } = await masonLot();
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Reprise enduit" });
    await cloud.control.setAiUsage({ monthlyLimit: 2, usedActions: 1 });
    const user = await renderPanel(placement);
    await openEditor(user);
    await user.type(rawText(), "chape");
    // The last action of the month is used elsewhere meanwhile.
    await cloud.control.setAiUsage({ usedActions: 2 });
    await user.click(screen.getByRole("button", { name: "IA améliorer" }));
    const refusal = await within(screen.getByRole("group", { name: "Actions IA" })).findByRole("alert");
    expect(refusal.textContent).toBe("Quota IA atteint pour ce mois. La saisie manuelle reste possible.");
    expect(await screen.findByText(/^IA : 0 action\(s\) restante\(s\) sur 2 .* — quota épuisé\.$/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "IA améliorer" })).toHaveProperty("disabled", true);
  });

  it("a refused batch shows under its own button, also while the editor is open", async () => {
    const { placement } = await masonLot();
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Reprise enduit" });
    const user = await renderPanel(placement);
    await openEditor(user);
    await cloud.control.addFault({ kind: "status", path: "/api/ai/rewrite", status: 429, body: { code: "RATE_LIMITED", message: "x" } });
    await user.click(screen.getByRole("button", { name: "Améliorer les observations (IA)" }));
    const list = screen.getByRole("region", { name: "Observations par lot" });
    expect((await within(list).findByRole("alert")).textContent).toBe("Trop de requêtes IA. Réessayez dans une minute.");
    expect(within(screen.getByRole("region", { name: "Nouvelle observation" })).queryByRole("alert")).toBeNull();
  });

  it("a failed quota read shows on the quota line and blocks no action", async () => {
    const { placement } = await masonLot();
    await cloud.control.addFault({ kind: "status", path: "/api/usage", status: 503, body: { code: "SERVICE_UNAVAILABLE", message: "Usage indisponible." } });
    const user = userEvent.setup();
    render(<Host placement={placement} initial={[]} />);
    expect(await screen.findByText("Usage indisponible.")).toBeTruthy();
    await openEditor(user);
    await user.type(rawText(), "chape");
    expect(screen.getByRole("button", { name: "IA améliorer" })).toHaveProperty("disabled", false);
    await user.click(screen.getByRole("button", { name: "IA améliorer" }));
    expect(await screen.findByRole("dialog", { name: "Amélioration IA" })).toBeTruthy();
  });

  it("with the rewrite turned off in the settings no AI button is offered; the quota line stays", async () => {
    await settingsRepository.create();
    await settingsRepository.update("default", { enableAiRewrite: false });
    const { placement } = await masonLot();
    const user = await renderPanel(placement);
    await openEditor(user);
    for (const name of ["IA améliorer", "IA corriger", "Note → observation", "Améliorer les observations (IA)"]) {
      expect(screen.queryByRole("button", { name })).toBeNull();
    }
  });
});

describe("batch rewrite of the meeting's observations", () => {
  it("proposes only eligible observations, one request at a time, and writes the remaining ones to the formatted text", async () => {
    const { mason, lot02, placement } = await masonLot();
    const stranger = await makeCompany("Entreprise absente", ctx.projectId);
    const first = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "voir le cctp", lotId: lot02.id, companyId: mason.id, displayOrder: 0 });
    const second = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "brut", formattedText: "Texte formaté à reprendre", companyId: stranger.id, displayOrder: 1 });
    const third = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "nettoyage base vie", displayOrder: 2 });
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Annulée", status: "cancelled", displayOrder: 3 });
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Reportée", carriedFromObservationId: first.id, displayOrder: 4 });
    const user = await renderPanel(placement);

    await user.click(screen.getByRole("button", { name: "Améliorer les observations (IA)" }));
    const dialog = await screen.findByRole("dialog", { name: "Propositions IA" });
    expect(within(dialog).getByText("Vérifiez chaque proposition avant application.")).toBeTruthy();
    const cards = within(dialog).getAllByRole("article");
    expect(cards.map((card) => card.getAttribute("aria-label"))).toEqual([
      "02 - Gros œuvre · Maçonnerie Dupont",
      "Généralités · Entreprise non renseignée",
      "Généralités · Entreprise non renseignée",
    ]);
    expect((await aiRequests()).map((request) => request.body)).toEqual([
      { rawText: "voir le CCTP", tone: "professionnel", lotLabel: "02 - Gros œuvre", companyName: "Maçonnerie Dupont" },
      { rawText: "Texte formaté à reprendre", tone: "professionnel", lotLabel: "Généralités" },
      { rawText: "nettoyage base vie", tone: "professionnel", lotLabel: "Généralités" },
    ]);

    await user.click(within(cards[2]).getByRole("button", { name: "Retirer cette proposition" }));
    await user.click(within(dialog).getByRole("button", { name: "Appliquer 2 proposition(s)" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const byId = new Map((await observationsRepository.findByMeetingId(ctx.meetingId)).map((o) => [o.id, o]));
    expect(byId.get(first.id)).toMatchObject({ rawText: "voir le cctp", formattedText: "Il est demandé à Maçonnerie Dupont de traiter le point suivant : Voir le CCTP." });
    expect(byId.get(second.id)).toMatchObject({ rawText: "brut", formattedText: "Il est demandé à l'entreprise de traiter le point suivant : Texte formaté à reprendre." });
    expect(byId.get(third.id)?.formattedText ?? null).toBeNull();
  });

  it("a failure of the third of five requests opens no dialog and writes nothing", async () => {
    const { placement } = await masonLot();
    for (let i = 0; i < 5; i += 1) await makeObservation(ctx.projectId, ctx.meetingId, { rawText: `Point ${i}`, displayOrder: i });
    const user = await renderPanel(placement);
    await cloud.control.addFault({ kind: "delay", path: "/api/ai/rewrite", times: 2, delayMs: 1 });
    await cloud.control.addFault({ kind: "status", path: "/api/ai/rewrite", status: 429, body: { code: "RATE_LIMITED", message: "x" } });
    await user.click(screen.getByRole("button", { name: "Améliorer les observations (IA)" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Trop de requêtes IA. Réessayez dans une minute.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await aiRequests()).toHaveLength(3);
    expect((await observationsRepository.findByMeetingId(ctx.meetingId)).every((o) => o.formattedText === null)).toBe(true);
  });

  it("says so without any request when no observation is eligible, and an emptied batch cannot be applied", async () => {
    const { placement } = await masonLot();
    const cancelled = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Annulée", status: "cancelled" });
    const user = await renderPanel(placement);
    await user.click(screen.getByRole("button", { name: "Améliorer les observations (IA)" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Aucune observation éligible pour l'amélioration IA.");
    expect(await aiRequests()).toEqual([]);

    await observationsRepository.update(cancelled.id, { status: "todo" });
    cleanup();
    await renderPanel(placement);
    await user.click(screen.getByRole("button", { name: "Améliorer les observations (IA)" }));
    const dialog = await screen.findByRole("dialog", { name: "Propositions IA" });
    await user.click(within(dialog).getByRole("button", { name: "Retirer cette proposition" }));
    expect(within(dialog).getByRole("button", { name: "Appliquer 0 proposition(s)" })).toHaveProperty("disabled", true);
    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect((await observationsRepository.findByMeetingId(ctx.meetingId))[0].formattedText).toBeNull();
  });
});
