// Turning an observation text into a proposal of the cloud text service, to be
// reviewed before anything is written; and the AI quota line's wording.

import { aiErrorMessage } from "../shell/api/apiClient";
import { aiClient, type AiTextResponse } from "./aiClient";
import type { AiUsage } from "../shell/api/usageApi";
import { correctBeforeAi } from "./lexiconCorrection";

export interface AiProposal {
  /** The text the action started from, trimmed. */
  originalText: string;
  /** The cloud service's text, trimmed, never empty. */
  proposedText: string;
  /** The form field that accepting the proposal fills. */
  target: "formattedText" | "rawText";
}

export interface ObservationTextInput {
  rawText: string;
  lotLabel?: string;
  companyName?: string;
}

export const AI_QUOTA_REACHED_TEXT = "Quota IA atteint pour ce mois. La saisie manuelle reste possible.";

/** The trimmed text; an empty one fails with "Le texte est vide.". */
export function requireAiInput(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") throw new Error("Le texte est vide.");
  return trimmed;
}

/** The `formattedText` of the call's answer, trimmed, as plain text; any failure becomes an error with the user's message. */
export async function callAiForText(call: () => Promise<AiTextResponse | null>): Promise<string> {
  let answer: AiTextResponse | null;
  try {
    answer = await call();
  } catch (failure) {
    throw new Error(aiErrorMessage(failure));
  }
  const text = typeof answer?.formattedText === "string" ? answer.formattedText.trim() : "";
  if (text === "") throw new Error("Réponse IA vide.");
  return text;
}

/** A rewrite of the observation text, sent after the local lexicon correction (the lot and company names untouched). */
export async function proposeAiRewrite({ rawText, lotLabel, companyName }: ObservationTextInput): Promise<AiProposal> {
  const text = requireAiInput(rawText);
  const corrected = correctBeforeAi(text, { lotName: lotLabel ?? null, companyName: companyName ?? null }).correctedText;
  const proposed = await callAiForText(() => aiClient.rewrite({ rawText: corrected, tone: "professionnel", lotLabel, companyName }));
  return { originalText: text, proposedText: proposed, target: "formattedText" };
}

/** A correction of the text, sent after the local lexicon correction; accepting it fills the raw text. */
export async function proposeAiCorrection(rawText: string): Promise<AiProposal> {
  const text = requireAiInput(rawText);
  const corrected = correctBeforeAi(text).correctedText;
  const proposed = await callAiForText(() => aiClient.correct(corrected));
  return { originalText: text, proposedText: proposed, target: "rawText" };
}

/** An observation drafted from a note, sent exactly as typed (trimmed). */
export async function proposeObservationFromNote({ rawText, lotLabel, companyName }: ObservationTextInput): Promise<AiProposal> {
  const text = requireAiInput(rawText);
  const proposed = await callAiForText(() => aiClient.fromNote({ rawText: text, lotLabel, companyName }));
  return { originalText: text, proposedText: proposed, target: "formattedText" };
}

/** "IA : illimité", the actions used or left this period; none without usage. */
export function aiQuotaLabel(usage: AiUsage | null): string | null {
  if (!usage) return null;
  if (usage.unlimited) return "IA : illimité";
  if (usage.remaining === null || usage.remaining === undefined) return `IA : ${usage.usedActions} / ${usage.monthlyLimit} actions (${usage.period})`;
  return `IA : ${usage.remaining} action(s) restante(s) sur ${usage.monthlyLimit} (${usage.period})`;
}

/** True only when the service says no action is left; a missing usage never blocks. */
export function isAiQuotaExhausted(usage: AiUsage | null): boolean {
  if (!usage || usage.unlimited || usage.remaining === null || usage.remaining === undefined) return false;
  return usage.remaining <= 0;
}
