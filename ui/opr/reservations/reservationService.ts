// What the session page calls to write, edit, move and count the
// reservations of one inspection session.

import { getDb } from "../../data/account/accountDb";
import type { DbAdapter, Row } from "../../data/db/dbAdapter";
import { nowIso, trimOrNull } from "../../data/db/ids";
import { withTransaction } from "../../data/db/transaction";
import { oprObservationsRepository, type OprStatusTransition } from "../../data/repositories/opr/oprObservationsRepository";
import type { OprAccountability, OprNature, OprObservation, OprSeverity } from "../../data/repositories/opr/oprRecords";
import { formatOprSequence } from "../../data/repositories/opr/oprReferences";
import { oprSessionsRepository } from "../../data/repositories/opr/oprRepository";

/** A reservation as the panels and the import hand it over: the session, then optional texts, links and values. */
export interface OprObservationInput {
  sessionId: string;
  sourceObservationId?: string | null;
  title?: string | null;
  description?: string | null;
  findingText?: string | null;
  requiredCorrectionText?: string | null;
  enterpriseResponse?: string | null;
  contractualReference?: string | null;
  lotLabelSnapshot?: string | null;
  companyNameSnapshot?: string | null;
  locationLabelSnapshot?: string | null;
  locationFreeText?: string | null;
  locationId?: string | null;
  lotId?: string | null;
  companyId?: string | null;
  observedAt?: string | null;
  nature?: OprNature;
  severity?: OprSeverity;
  accountability?: OprAccountability;
  dueAt?: string | null;
}

export interface OprObservationCounts {
  total: number;
  active: number;
  toCheck: number;
  lifted: number;
}

/**
 * Creates an open reservation with the next sequence of the session (every
 * row counts, soft-deleted ones included, so a number is never given twice)
 * and its public reference built on the session's reference of now. The
 * sequence is read and the row written in one transaction, on `within.db`
 * when given (the caller's own transaction), under `within.id` when given.
 */
export async function createOprObservation(input: OprObservationInput, within: { db?: DbAdapter; id?: string } = {}): Promise<OprObservation> {
  const sessionId = (input.sessionId ?? "").trim();
  if (sessionId === "") throw new Error("La session est obligatoire.");
  return withTransaction(within.db ?? (await getDb()), async (tx) => {
    const session = await oprSessionsRepository.using(tx).findById(sessionId);
    if (!session) throw new Error("Session OPR introuvable.");
    const reservations = oprObservationsRepository.using(tx);
    const source = trimOrNull(input.sourceObservationId);
    if (source !== null && (await reservations.findBySessionId(sessionId)).some((o) => o.sourceObservationId === source)) {
      throw new Error("Cette observation CR est déjà convertie dans cette session OPR.");
    }
    const top = await tx.getFirstAsync<Row>("SELECT MAX(sequence) AS top FROM opr_observations WHERE session_id = ?;", [sessionId]);
    const sequence = Number(top?.top ?? 0) + 1;
    const title = trimOrNull(input.title);
    const description = trimOrNull(input.description);
    const finding = trimOrNull(input.findingText) ?? description ?? title;
    if (finding === null) throw new Error("Le constat de l’observation est obligatoire.");
    const correction = trimOrNull(input.requiredCorrectionText) ?? description;
    return reservations.create({
      sessionId,
      locationId: input.locationId ?? null,
      lotId: input.lotId ?? null,
      companyId: input.companyId ?? null,
      sequence,
      title: title ?? finding,
      description: description ?? correction ?? finding,
      sourceObservationId: source,
      publicReference: `${session.reference}-OBS-${formatOprSequence(sequence)}`,
      findingText: finding,
      requiredCorrectionText: correction,
      enterpriseResponse: trimOrNull(input.enterpriseResponse),
      contractualReference: trimOrNull(input.contractualReference),
      lotLabelSnapshot: trimOrNull(input.lotLabelSnapshot),
      companyNameSnapshot: trimOrNull(input.companyNameSnapshot),
      locationLabelSnapshot: trimOrNull(input.locationLabelSnapshot),
      locationFreeText: trimOrNull(input.locationFreeText),
      observedAt: input.observedAt ?? nowIso(),
      status: "open",
      nature: input.nature ?? "imperfection",
      severity: input.severity ?? "minor",
      accountability: input.accountability ?? "to_confirm",
      dueAt: input.dueAt ?? null,
      correctionDeclaredAt: null,
      liftedAt: null,
      displayOrder: sequence,
    }, within.id);
  });
}

/** Lays the patch over the live reservation (no event for a field edit); a status key at all is refused. Null when there is none. */
export async function updateOprObservation(id: string, patch: Partial<OprObservation>): Promise<OprObservation | null> {
  if ((id ?? "").trim() === "") throw new Error("L’observation est obligatoire.");
  if ("status" in patch) throw new Error("Utiliser transitionOprObservation pour modifier le statut.");
  if ("findingText" in patch && trimOrNull(patch.findingText) === null) throw new Error("Le constat de l’observation est obligatoire.");
  return oprObservationsRepository.update(id, patch);
}

/** Moves the live reservation (the repository judges the move and writes its event). Null when there is none. */
export async function transitionOprObservation(id: string, transition: OprStatusTransition): Promise<OprObservation | null> {
  if ((id ?? "").trim() === "") throw new Error("L’observation est obligatoire.");
  return oprObservationsRepository.transitionStatus(id, transition);
}

export function summarizeOprObservations(observations: readonly OprObservation[]): OprObservationCounts {
  const count = (keep: (o: OprObservation) => boolean) => observations.filter(keep).length;
  return {
    total: observations.length,
    active: count((o) => o.status !== "lifted" && o.status !== "cancelled"),
    toCheck: count((o) => o.status === "to_check"),
    lifted: count((o) => o.status === "lifted"),
  };
}
