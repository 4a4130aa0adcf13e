// The AI summary of the e-mail panel against the fake cloud.
import { cleanup, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { makeCompany, makeMeeting, makeObservation, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest } from "../../data/testing/repoTestEnv";
import { authService } from "../../shell/auth/authService";
import { tokenStorage } from "../../shell/auth/tokenStorage";
import { DEMO_CREDENTIALS, useDemoCloud } from "../../shell/testing/cloudTestEnv";
import { MeetingEmailPanel } from "./MeetingEmailPanel";
import { SUMMARY_HEADING } from "./meetingSummary";

configure({ asyncUtilTimeout: 5000 });
useRepoTestEnvPerTest(() => undefined);
const cloud = useDemoCloud();
beforeEach(async () => {
  window.localStorage.clear();
  tokenStorage.clear();
  await authService.login(DEMO_CREDENTIALS);
  await cloud.control.clearRequests();
});

async function renderPanel() {
  const project = await makeProject({ name: "Les Tilleuls" });
  const company = await makeCompany("Durand BTP", project.id);
  const meeting = await makeMeeting(project.id, 3, "2026-03-02");
  await makeObservation(project.id, meeting.id, { rawText: "Reprendre le joint", priority: "urgent" });
  render(<MeetingEmailPanel projectId={project.id} meetingId={meeting.id} meeting={meeting} attendees={[]} companies={[company]} isActive />);
  const body = screen.getByLabelText("Corps") as HTMLTextAreaElement;
  await waitFor(() => expect(body.value).not.toBe(""));
  return { body, user: userEvent.setup() };
}

describe("the AI summary of the e-mail", { timeout: 60_000 }, () => {
  it("sends the meeting's lines, inserts the answer under its heading as text and selects it", async () => {
    const { body, user } = await renderPanel();
    expect(await screen.findByText("IA : 50 action(s) restante(s) sur 50 (2026-12)")).toBeTruthy();
    await cloud.control.queueAiAnswer({ endpoint: "meeting-summary", formattedText: "<b>Joint</b> à reprendre en urgence." });
    await user.click(screen.getByRole("button", { name: "Ajouter synthèse IA" }));
    expect(await screen.findByText("Synthèse IA insérée dans le corps du mail.")).toBeTruthy();
    const [request] = await cloud.control.requests("/api/ai/meeting-summary");
    expect((request.body as { rawText: string }).rawText).toMatch(/^Projet: Les Tilleuls\nRéunion n°3 du 2026-03-02\n\nObservations:\n- .*Reprendre le joint \[/);
    expect(body.value).toContain(`${SUMMARY_HEADING}\n\n<b>Joint</b> à reprendre en urgence.\n`);
    await waitFor(() => expect(body.value.slice(body.selectionStart, body.selectionEnd).startsWith(SUMMARY_HEADING)).toBe(true));
    expect(await screen.findByText("IA : 49 action(s) restante(s) sur 50 (2026-12)")).toBeTruthy();
  });

  it("a refused call leaves the body exactly as it was; an exhausted quota stops before any call", async () => {
    const { body, user } = await renderPanel();
    await user.type(body, " Ajout");
    const typed = body.value;
    await cloud.control.addFault({ kind: "status", path: "/api/ai/meeting-summary", status: 413, body: { code: "PAYLOAD_TOO_LARGE", message: "x" } });
    await user.click(await screen.findByRole("button", { name: "Ajouter synthèse IA" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Texte trop long pour l'IA. Réduisez la longueur.");
    expect(body.value).toBe(typed);

    await cloud.control.setAiUsage({ monthlyLimit: 2, usedActions: 2 });
    await cloud.control.clearRequests();
    // The quota is read again after a success only: a new panel reads it anew.
    cleanup();
    const again = await renderPanel();
    expect(await screen.findByText("IA : 0 action(s) restante(s) sur 2 (2026-12) — quota épuisé.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Ajouter synthèse IA" })).toHaveProperty("disabled", true);
    expect(again.body.value).not.toContain(SUMMARY_HEADING);
    expect(await cloud.control.requests("/api/ai/meeting-summary")).toEqual([]);
  });

  it("a refusal for quota reads the quota again, so that its line says it is used up", async () => {
    const { user } = await renderPanel();
    expect(await screen.findByText("IA : 50 action(s) restante(s) sur 50 (2026-12)")).toBeTruthy();
    await cloud.control.setAiUsage({ monthlyLimit: 2, usedActions: 2 });
    await user.click(screen.getByRole("button", { name: "Ajouter synthèse IA" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Quota IA atteint pour ce mois. La saisie manuelle reste possible.");
    expect(await screen.findByText("IA : 0 action(s) restante(s) sur 2 (2026-12) — quota épuisé.")).toBeTruthy();
  });
});
