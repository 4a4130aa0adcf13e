// The AI actions of the observations panel: one observation from the editor
// (improve, correct, note to observation) or every eligible observation of the
// meeting in one batch. A proposal only fills a form field once accepted; a
// batch is written only when the user applies it.

import { useCallback, useRef, useState } from "react";
import { errorText } from "../data/db/errors";
import type { Company } from "../data/repositories/companiesRepository";
import type { Lot } from "../data/repositories/lotRecords";
import type { Observation } from "../data/repositories/observationRecords";
import { observationsRepository } from "../data/repositories/observationsRepository";
import { formatLotLabel } from "../data/rules/lotLabels";
import { observationDisplayText } from "../data/rules/observationText";
import type { AiBatchProposal } from "./AiBatchReviewDialog";
import { AI_QUOTA_REACHED_TEXT, proposeAiRewrite, type AiProposal, type ObservationTextInput } from "./aiProposals";

export type AiActionKind = "improve" | "correct" | "note";
export type AiRunningAction = AiActionKind | "batch" | "apply" | null;

export const AI_ACTION_TITLES: Readonly<Record<AiActionKind, string>> = {
  improve: "Amélioration IA",
  correct: "Correction IA",
  note: "Note vers observation",
};

interface Placement {
  lots: readonly Lot[];
  /** The project's participant companies. */
  companies: readonly Company[];
}

/** The editor's text with the label of its lot and the name of its company, each left out when not among the project's. */
export function singleActionInput(form: { rawText: string; formattedText: string; lotId: string; companyId: string }, { lots, companies }: Placement): ObservationTextInput {
  const lot = lots.find((candidate) => candidate.id === form.lotId);
  const company = companies.find((candidate) => candidate.id === form.companyId);
  const input: ObservationTextInput = { rawText: observationDisplayText(form) };
  if (lot) input.lotLabel = formatLotLabel({ number: lot.number, name: lot.name });
  if (company) input.companyName = company.name;
  return input;
}

export interface BatchCandidate {
  observation: Observation;
  lotTitle: string;
  companyTitle: string;
  companyName?: string;
  text: string;
}

function listOrder(a: Observation, b: Observation): number {
  return a.displayOrder - b.displayOrder || a.createdAt.localeCompare(b.createdAt) || a.id.localeCompare(b.id);
}

/** The meeting's observations that a batch rewrites: not carried over, not cancelled, with a text; in list order. */
export function batchCandidates(observations: readonly Observation[], { lots, companies }: Placement): BatchCandidate[] {
  return [...observations]
    .sort(listOrder)
    .filter((observation) => !observation.carriedFromObservationId && observation.status !== "cancelled" && observationDisplayText(observation) !== "")
    .map((observation) => {
      const lot = lots.find((candidate) => candidate.id === observation.lotId);
      const company = companies.find((candidate) => candidate.id === observation.companyId);
      return {
        observation,
        lotTitle: lot ? formatLotLabel({ number: lot.number, name: lot.name }) : "Généralités",
        companyTitle: company ? company.name : "Entreprise non renseignée",
        companyName: company?.name,
        text: observationDisplayText(observation),
      };
    });
}

/** The message of a failure, or the fallback when it carries none. */
function messageOr(failure: unknown, fallback: string): string {
  const text = errorText(failure);
  return text === "Erreur inconnue" ? fallback : text;
}

export interface ObservationAiContext extends Placement {
  observations: readonly Observation[];
  quotaExhausted: boolean;
  refreshQuota(): Promise<void>;
  setErrorText(text: string | null): void;
  reloadObservations(): Promise<void>;
}

/** A refused AI action, shown beside the buttons that asked for it: those of the editor or the list's batch button. */
export interface AiFailure {
  place: "editor" | "list";
  text: string;
}

export interface ObservationAiState {
  running: AiRunningAction;
  failure: AiFailure | null;
  review: { title: string; proposal: AiProposal } | null;
  batchProposals: AiBatchProposal[];
  batchOpen: boolean;
  runSingleAiAction(kind: AiActionKind, title: string, operation: () => Promise<AiProposal>): Promise<void>;
  /** Hands the accepted proposal to the form and closes the dialog. */
  applyAiProposal(fill: (target: AiProposal["target"], text: string) => void): void;
  cancelReview(): void;
  proposeBatchRewrites(): Promise<void>;
  removeBatchProposal(observationId: string): void;
  applyBatchProposals(): Promise<void>;
  cancelBatch(): void;
}

export function useObservationAiActions(context: ObservationAiContext): ObservationAiState {
  const [running, setRunningState] = useState<AiRunningAction>(null);
  const [review, setReview] = useState<ObservationAiState["review"]>(null);
  const [batchProposals, setBatchProposals] = useState<AiBatchProposal[]>([]);
  const [batchOpen, setBatchOpen] = useState(false);
  const [failure, setFailure] = useState<AiFailure | null>(null);
  const latest = useRef(context);
  latest.current = context;
  // One action at a time, also against a second click before the buttons are disabled.
  const runningRef = useRef<AiRunningAction>(null);
  const setRunning = (action: AiRunningAction) => {
    runningRef.current = action;
    setRunningState(action);
  };

  const runSingleAiAction = useCallback(async (kind: AiActionKind, title: string, operation: () => Promise<AiProposal>) => {
    const current = latest.current;
    if (runningRef.current) return;
    if (current.quotaExhausted) {
      setFailure({ place: "editor", text: AI_QUOTA_REACHED_TEXT });
      return;
    }
    setRunning(kind);
    setFailure(null);
    try {
      const proposal = await operation();
      setReview({ title, proposal });
      void current.refreshQuota();
    } catch (error) {
      refused(current, "editor", messageOr(error, "Fonction IA indisponible."));
    } finally {
      setRunning(null);
    }
  }, []);

  const applyAiProposal = useCallback(
    (fill: (target: AiProposal["target"], text: string) => void) => {
      if (!review) return;
      fill(review.proposal.target, review.proposal.proposedText);
      setReview(null);
    },
    [review],
  );

  const proposeBatchRewrites = useCallback(async () => {
    const current = latest.current;
    if (runningRef.current) return;
    if (current.quotaExhausted) {
      setFailure({ place: "list", text: AI_QUOTA_REACHED_TEXT });
      return;
    }
    const candidates = batchCandidates(current.observations, current);
    if (candidates.length === 0) {
      setFailure({ place: "list", text: "Aucune observation éligible pour l'amélioration IA." });
      return;
    }
    setRunning("batch");
    setFailure(null);
    try {
      // One request at a time, in list order; the first failure drops the whole batch.
      const proposals: AiBatchProposal[] = [];
      for (const candidate of candidates) {
        const proposal = await proposeAiRewrite({ rawText: candidate.text, lotLabel: candidate.lotTitle, companyName: candidate.companyName });
        proposals.push({
          observationId: candidate.observation.id,
          lotTitle: candidate.lotTitle,
          companyTitle: candidate.companyTitle,
          originalText: candidate.text,
          proposedText: proposal.proposedText,
        });
      }
      setBatchProposals(proposals);
      setBatchOpen(true);
      void current.refreshQuota();
    } catch (error) {
      refused(current, "list", messageOr(error, "Amélioration groupée impossible."));
    } finally {
      setRunning(null);
    }
  }, []);

  const applyBatchProposals = useCallback(async () => {
    const current = latest.current;
    if (batchProposals.length === 0 || runningRef.current) return;
    setRunning("apply");
    current.setErrorText(null);
    try {
      for (const proposal of batchProposals) {
        await observationsRepository.update(proposal.observationId, { formattedText: proposal.proposedText.trim() });
      }
      setBatchOpen(false);
      setBatchProposals([]);
      await current.reloadObservations();
      void current.refreshQuota();
    } catch (failure) {
      current.setErrorText(messageOr(failure, "Application des propositions impossible."));
    } finally {
      setRunning(null);
    }
  }, [batchProposals]);

  /** Shows the refusal beside its buttons; a refusal for quota also reads the quota again, so that its line says so. */
  function refused(current: ObservationAiContext, place: AiFailure["place"], text: string) {
    setFailure({ place, text });
    if (text === AI_QUOTA_REACHED_TEXT) void current.refreshQuota();
  }

  return {
    running,
    failure,
    review,
    batchProposals,
    batchOpen,
    runSingleAiAction,
    applyAiProposal,
    cancelReview: () => setReview(null),
    proposeBatchRewrites,
    removeBatchProposal: (observationId) => setBatchProposals((list) => list.filter((proposal) => proposal.observationId !== observationId)),
    applyBatchProposals,
    cancelBatch: () => {
      if (runningRef.current === "apply") return;
      setBatchOpen(false);
      setBatchProposals([]);
    },
  };
}
