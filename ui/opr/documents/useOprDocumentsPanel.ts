// The state of the documents section: the generation choices, the documents
// with their versions and declared deliveries, and one delivery attempt
// (prepared, then declared). One error line and one success line serve the
// whole section.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { OprDelivery, OprDocumentType, OprObservation, OprParticipant } from "../../data/repositories/opr/oprRecords";
import { saveFileCopyAs } from "../../reports/reportFileActions";
import { errorMessageOr } from "../../shell/api/apiErrors";
import { listOprDeliveries, prepareOprDelivery, recordOprDeliveryOutcome, type OprDeliveryOutcome, type OprPreparedDelivery } from "../delivery/oprDeliveryService";
import { planOprDocuments, type OprDocumentGenerationMode } from "./oprDocumentPlan";
import { generateOprDocumentVersions, listOprDocumentsWithVersions, openOprVersion, revealOprVersion, type OprDocumentWithVersions } from "./oprDocumentVersions";

export interface OprDocumentsPanelProps {
  projectId: string;
  sessionId: string;
  observations: readonly OprObservation[];
  participants: readonly OprParticipant[];
  /** False while the session is archived: no new version can be generated. */
  canGenerate: boolean;
}

export interface OprCompanyChoice {
  id: string;
  name: string;
}

const FALLBACK = "Opération impossible.";
const failureText = (failure: unknown) => errorMessageOr(failure, FALLBACK);

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The companies offered for a generation: those of the reservations (display
 * order, then sequence), named by their snapshot or "Entreprise", then those of
 * the participants (category, then name), named by their company snapshot or
 * the participant's name. Each company once, at its first place; a
 * participant's naming wins.
 */
export function oprCompanyChoices(observations: readonly OprObservation[], participants: readonly OprParticipant[]): OprCompanyChoice[] {
  const names = new Map<string, string>();
  const reservations = [...observations].sort((a, b) => a.displayOrder - b.displayOrder || a.sequence - b.sequence);
  for (const reservation of reservations) {
    if (reservation.companyId && !names.has(reservation.companyId)) names.set(reservation.companyId, reservation.companyNameSnapshot?.trim() || "Entreprise");
  }
  const named = new Set<string>();
  const people = [...participants].sort((a, b) => byText(a.category, b.category) || byText(a.name, b.name));
  for (const participant of people) {
    if (!participant.companyId || named.has(participant.companyId)) continue;
    named.add(participant.companyId);
    names.set(participant.companyId, participant.companyNameSnapshot?.trim() || participant.name);
  }
  return [...names].map(([id, name]) => ({ id, name }));
}

/** The address a participant is reached at: its e-mail snapshot, else its e-mail; null without one. */
export function participantAddress(participant: OprParticipant): string | null {
  const address = (participant.emailSnapshot ?? participant.email ?? "").trim();
  return address === "" ? null : address;
}

/** True for a file name ending in ".pdf", in any letter case. */
export const isPdfFileName = (fileName: string) => fileName.toLowerCase().endsWith(".pdf");

export function useOprDocumentsPanel({ sessionId, observations, participants }: OprDocumentsPanelProps) {
  const [documentType, setDocumentTypeValue] = useState<OprDocumentType>("pv_opr");
  const [mode, setMode] = useState<OprDocumentGenerationMode>("global");
  const [chosenCompanies, setChosenCompanies] = useState<ReadonlySet<string>>(new Set());
  const [groups, setGroups] = useState<OprDocumentWithVersions[]>([]);
  const [loading, setLoading] = useState(true);
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [chosenVersion, setChosenVersion] = useState<string | null>(null);
  const [recipientEmail, setRecipientEmailText] = useState("");
  const [recipientParticipant, setRecipientParticipant] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const [pending, setPending] = useState<OprPreparedDelivery | null>(null);
  const [deliveries, setDeliveries] = useState<Record<string, OprDelivery[]>>({});
  const openingRef = useRef(false);
  const pendingRef = useRef<OprPreparedDelivery | null>(null);
  const declaringRef = useRef(false);

  const companies = useMemo(() => oprCompanyChoices(observations, participants), [observations, participants]);

  const reload = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const read = await listOprDocumentsWithVersions(sessionId);
      const versions = read.flatMap((group) => group.versions);
      const lists = await Promise.all(versions.map((version) => listOprDeliveries(version.id)));
      setGroups(read);
      setDeliveries(Object.fromEntries(versions.map((version, index) => [version.id, lists[index]])));
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoading(false);
    }
  }, [sessionId]);

  useEffect(() => {
    void reload();
  }, [reload]);

  /** The reception proposal is always global. */
  const setDocumentType = (next: OprDocumentType) => {
    setDocumentTypeValue(next);
    if (next === "reception_proposal") setMode("global");
  };

  const toggleCompany = (companyId: string) =>
    setChosenCompanies((current) => {
      const next = new Set(current);
      if (!next.delete(companyId)) next.add(companyId);
      return next;
    });

  const generate = async () => {
    if (generating) return;
    const ticked = companies.filter((company) => chosenCompanies.has(company.id));
    if (documentType !== "reception_proposal" && mode !== "global" && ticked.length === 0) {
      setError("Sélectionnez au moins une entreprise.");
      return;
    }
    setGenerating(true);
    setError(null);
    setSuccess(null);
    try {
      const requests = planOprDocuments({ documentType, mode, companies: ticked });
      for (const request of requests) await generateOprDocumentVersions(sessionId, request);
      setSuccess(`${requests.length} document(s) généré(s) en PDF et Word.`);
      await reload();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setGenerating(false);
    }
  };

  const chooseRecipient = (participant: OprParticipant) => {
    setRecipientParticipant(participant.id);
    setRecipientEmailText(participantAddress(participant) ?? "");
  };

  /** Typing an address unlinks the participant chosen before. */
  const setRecipientEmail = (text: string) => {
    setRecipientParticipant(null);
    setRecipientEmailText(text);
  };

  const prepare = async () => {
    if (openingRef.current || pendingRef.current) return;
    const group = groups.find((g) => g.versions.some((v) => v.id === chosenVersion));
    const version = group?.versions.find((v) => v.id === chosenVersion);
    if (!group || !version) {
      setError("Sélectionnez une version PDF ou Word.");
      return;
    }
    openingRef.current = true;
    setOpening(true);
    setError(null);
    try {
      const participant = participants.find((p) => p.id === recipientParticipant) ?? null;
      const prepared = await prepareOprDelivery(group.document, version, {
        id: participant?.id ?? "",
        companyId: participant?.companyId ?? group.document.companyId ?? null,
        email: recipientEmail,
      });
      pendingRef.current = prepared;
      setPending(prepared);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      openingRef.current = false;
      setOpening(false);
    }
  };

  const declare = async (outcome: OprDeliveryOutcome) => {
    const prepared = pendingRef.current;
    if (declaringRef.current || !prepared) return;
    declaringRef.current = true;
    pendingRef.current = null;
    setPending(null);
    try {
      await recordOprDeliveryOutcome(prepared, outcome);
      setSuccess(outcome === "cancelled" ? "Diffusion annulée, aucune trace créée." : "Résultat de diffusion enregistré.");
      await reload();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      declaringRef.current = false;
    }
  };

  /** Runs a version file action; its failure goes to the error line. */
  const fileAction = async (action: () => Promise<unknown>) => {
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  return {
    documentType,
    setDocumentType,
    mode,
    setMode,
    companies,
    chosenCompanies,
    toggleCompany,
    groups,
    loading,
    generating,
    generate,
    error,
    success,
    chosenVersion,
    setChosenVersion,
    recipientEmail,
    setRecipientEmail,
    recipientParticipant,
    chooseRecipient,
    opening,
    prepare,
    pending,
    declare,
    deliveries,
    reload,
    openVersion: (version: Parameters<typeof openOprVersion>[0]) => fileAction(() => openOprVersion(version)),
    revealVersion: (version: Parameters<typeof revealOprVersion>[0]) => fileAction(() => revealOprVersion(version)),
    saveVersionCopy: (version: Parameters<typeof openOprVersion>[0]) =>
      fileAction(() => {
        const pdf = isPdfFileName(version.fileName);
        return saveFileCopyAs({ sourceUri: version.localUri, defaultFileName: version.fileName, extension: pdf ? "pdf" : "docx", filterName: pdf ? "PDF" : "Word" });
      }),
  };
}
