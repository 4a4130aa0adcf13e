// The proposal operations through the harness's real HTTP service, against the
// fake cloud on the development port: what is sent, what comes back, and the
// user's message for each refusal.
import { beforeEach, describe, expect, it } from "vitest";

import { authService } from "../shell/auth/authService";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { DEMO_CREDENTIALS, useDemoCloud } from "../shell/testing/cloudTestEnv";
import { usageApi, type AiUsage } from "../shell/api/usageApi";
import { aiQuotaLabel, isAiQuotaExhausted, proposeAiCorrection, proposeAiRewrite, proposeObservationFromNote } from "./aiProposals";

const cloud = useDemoCloud();

beforeEach(async () => {
  tokenStorage.clear();
  await authService.login(DEMO_CREDENTIALS);
  await cloud.control.clearRequests();
});

const sentBodies = async (path: string) => (await cloud.control.requests(path)).map((request) => request.body);

describe("the proposals", () => {
  it("a rewrite sends the lexicon-corrected text, the company name untouched, and shows the text as typed", async () => {
    await cloud.control.queueAiAnswer({ endpoint: "rewrite", formattedText: "  Consulter le CCTP.  " });
    const proposal = await proposeAiRewrite({ rawText: "  Voir le cctp  ", companyName: "Ragreage Plus" });
    expect(proposal).toEqual({ originalText: "Voir le cctp", proposedText: "Consulter le CCTP.", target: "formattedText" });
    expect(await sentBodies("/api/ai/rewrite")).toEqual([{ rawText: "Voir le CCTP", tone: "professionnel", companyName: "Ragreage Plus" }]);
  });

  it("the lot label and company name are protected from the lexicon and sent as given", async () => {
    await proposeAiRewrite({ rawText: "Ragreage Plus : ragreage a reprendre", lotLabel: "05 - Chape", companyName: "Ragreage Plus" });
    expect(await sentBodies("/api/ai/rewrite")).toEqual([
      { rawText: "Ragreage Plus : ragréage à reprendre", tone: "professionnel", lotLabel: "05 - Chape", companyName: "Ragreage Plus" },
    ]);
  });

  it("a correction sends the lexicon-corrected text and fills the raw text", async () => {
    const proposal = await proposeAiCorrection("pose des bardages, voir doe");
    expect(await sentBodies("/api/ai/correct")).toEqual([{ rawText: "pose des bardage, voir DOE" }]);
    expect(proposal.target).toBe("rawText");
    expect(proposal.originalText).toBe("pose des bardages, voir doe");
  });

  it("a note is sent exactly as typed, trimmed, without the lexicon step", async () => {
    const proposal = await proposeObservationFromNote({ rawText: " voir cctp ragreage ", lotLabel: "05 - Chape" });
    expect(await sentBodies("/api/ai/from-note")).toEqual([{ rawText: "voir cctp ragreage", lotLabel: "05 - Chape" }]);
    expect(proposal.target).toBe("formattedText");
  });

  it("keeps markup in an answer as plain text", async () => {
    await cloud.control.queueAiAnswer({ formattedText: "<img src=x onerror=alert(1)> Reprendre <b>le joint</b>" });
    const proposal = await proposeAiCorrection("joint");
    expect(proposal.proposedText).toBe("<img src=x onerror=alert(1)> Reprendre <b>le joint</b>");
  });
});

describe("failures", () => {
  it("an empty text is refused before any request", async () => {
    await expect(proposeAiRewrite({ rawText: "  \n " })).rejects.toThrow("Le texte est vide.");
    await expect(proposeAiCorrection("")).rejects.toThrow("Le texte est vide.");
    expect(await cloud.control.requests()).toEqual([]);
  });

  it.each([
    ["no formattedText", { body: { text: "x" } }, "Réponse IA vide."],
    ["a blank formattedText", { formattedText: "   " }, "Réponse IA vide."],
    ["a formattedText that is not a text", { body: { formattedText: 12 } }, "Réponse IA vide."],
  ])("an answer with %s fails with the empty-answer message", async (_case, answer, message) => {
    await cloud.control.queueAiAnswer(answer);
    await expect(proposeAiCorrection("chape")).rejects.toThrow(message);
  });

  it.each([
    [413, { code: "PAYLOAD_TOO_LARGE", message: "too large" }, "Texte trop long pour l'IA. Réduisez la longueur."],
    [503, { code: "AI_PROVIDER_NOT_CONFIGURED", message: "no provider" }, "Service IA temporairement indisponible."],
    [429, { code: "RATE_LIMITED", message: "slow down" }, "Trop de requêtes IA. Réessayez dans une minute."],
    [500, { code: "BOOM", message: "Le service a échoué." }, "Le service a échoué."],
  ])("a %i refusal shows its user message", async (status, body, message) => {
    await cloud.control.addFault({ kind: "status", path: "/api/ai/*", status, body });
    await expect(proposeAiRewrite({ rawText: "chape" })).rejects.toThrow(message);
  });

  it("an exhausted monthly quota is refused by the service with the quota message", async () => {
    await cloud.control.setAiUsage({ monthlyLimit: 1, usedActions: 1 });
    await expect(proposeObservationFromNote({ rawText: "chape" })).rejects.toThrow("Quota IA atteint pour ce mois. La saisie manuelle reste possible.");
    expect(await usageApi.getUsage()).toEqual({ unlimited: false, remaining: 0, usedActions: 1, monthlyLimit: 1, period: "2026-12" });
  });
});

describe("the quota line's wording", () => {
  const usage = (fields: Partial<AiUsage>): AiUsage => ({ unlimited: false, remaining: 3, usedActions: 2, monthlyLimit: 5, period: "2026-12", ...fields });
  it.each<[string, AiUsage | null, string | null, boolean]>([
    ["no usage", null, null, false],
    ["unlimited", usage({ unlimited: true, remaining: null }), "IA : illimité", false],
    ["remaining unknown", usage({ remaining: null }), "IA : 2 / 5 actions (2026-12)", false],
    ["some left", usage({}), "IA : 3 action(s) restante(s) sur 5 (2026-12)", false],
    ["none left", usage({ remaining: 0, usedActions: 5 }), "IA : 0 action(s) restante(s) sur 5 (2026-12)", true],
    ["below zero", usage({ remaining: -1 }), "IA : -1 action(s) restante(s) sur 5 (2026-12)", true],
  ])("%s", (_case, value, label, exhausted) => {
    expect(aiQuotaLabel(value)).toBe(label);
    expect(isAiQuotaExhausted(value)).toBe(exhausted);
  });
});
