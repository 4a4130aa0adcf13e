// What the inspection pages call for sessions: list, create, change and
// move one step; and the rules that turn site-meeting observations into
// reservation drafts of a session.

import { getDb } from "../data/account/accountDb";
import type { Row } from "../data/db/dbAdapter";
import { nowIso, trimOrNull } from "../data/db/ids";
import { withTransaction } from "../data/db/transaction";
import type { Observation } from "../data/repositories/observationRecords";
import type { ObservationPriority, ObservationStatus } from "../data/repositories/observationRules";
import { OPR_SESSION_EMPTY_FIELDS, oprSessionsRepository } from "../data/repositories/opr/oprRepository";
import type { OprObservationStatus, OprSession, OprSessionStatus, OprSeverity } from "../data/repositories/opr/oprRecords";
import { buildProvisionalOprReference } from "../data/repositories/opr/oprReferences";
import { projectsRepository } from "../data/repositories/projectsRepository";

export interface NewOprSession {
  projectId: string;
  title?: string | null;
  scheduledAt?: string | null;
  inspectionScope?: string | null;
  notes?: string | null;
}

/** The only move allowed from each session status (archived is final). */
export const OPR_SESSION_NEXT_STATUS: Readonly<Record<OprSessionStatus, OprSessionStatus | null>> = {
  draft: "prepared",
  prepared: "in_progress",
  in_progress: "closed",
  closed: "archived",
  archived: null,
};

/** The site-meeting statuses that may become reservations (all but done and cancelled). */
export const OPR_CONVERTIBLE_STATUSES: ReadonlySet<ObservationStatus> = new Set(["none", "todo", "in_progress", "non_compliant", "to_rework", "reported"]);

export interface OprObservationDraft {
  sourceObservationId: string;
  findingText: string;
  requiredCorrectionText: string;
  severity: OprSeverity;
  dueAt: string | null;
  status: OprObservationStatus;
  lotLabelSnapshot: string | null;
  companyNameSnapshot: string | null;
  locationLabelSnapshot: string | null;
}

/** The trimmed text; fails with the label followed by " est obligatoire." when nothing is left. */
export function requireText(value: string | null | undefined, label: string): string {
  const text = (value ?? "").trim();
  if (text === "") throw new Error(`${label} est obligatoire.`);
  return text;
}


/** The project's live sessions, highest sequence first. */
export async function listOprSessions(projectId: string): Promise<OprSession[]> {
  return oprSessionsRepository.findByProjectId(requireText(projectId, "Le chantier"));
}

/**
 * Creates a draft session with the next sequence of the project (soft-deleted
 * sessions count, so a number is never given twice) and a provisional
 * reference. The sequence is read and the row written in one transaction.
 */
export async function createOprSession(input: NewOprSession): Promise<OprSession> {
  const projectId = requireText(input.projectId, "Le chantier");
  const project = await projectsRepository.findById(projectId);
  if (!project) throw new Error("Chantier introuvable.");
  return withTransaction(await getDb(), async (tx) => {
    const top = await tx.getFirstAsync<Row>("SELECT MAX(sequence) AS top FROM opr_sessions WHERE project_id = ?;", [projectId]);
    const sequence = Number(top?.top ?? 0) + 1;
    return oprSessionsRepository.using(tx).create({
      projectId,
      sequence,
      reference: buildProvisionalOprReference(project.reference, sequence, projectId),
      title: trimOrNull(input.title) ?? `OPR n°${sequence}`,
      status: "draft",
      scheduledAt: input.scheduledAt ?? null,
      notes: trimOrNull(input.notes),
      inspectionScope: trimOrNull(input.inspectionScope),
      ...OPR_SESSION_EMPTY_FIELDS,
    });
  });
}

/** Changes the session's fields; a patch holding a status key at all is refused. Null for a missing or deleted session. */
export async function updateOprSession(sessionId: string, patch: Partial<OprSession>): Promise<OprSession | null> {
  const id = requireText(sessionId, "La session");
  if ("status" in patch) throw new Error("Utiliser transitionOprSession pour modifier le statut.");
  return oprSessionsRepository.update(id, patch);
}

/**
 * Moves the session one step (judged on the status read inside the
 * transaction): the same status gives the session unchanged, anything but
 * the next status is refused; entering in_progress stamps startedAt,
 * entering closed stamps closedAt. Null when the session is missing.
 */
export async function transitionOprSession(sessionId: string, target: OprSessionStatus): Promise<OprSession | null> {
  const id = requireText(sessionId, "La session");
  return withTransaction(await getDb(), async (tx) => {
    const sessions = oprSessionsRepository.using(tx);
    const session = await sessions.findById(id);
    if (!session || session.status === target) return session;
    if (OPR_SESSION_NEXT_STATUS[session.status] !== target) throw new Error(`Transition de session OPR interdite : ${session.status} → ${target}.`);
    const now = nowIso();
    return sessions.update(id, {
      status: target,
      startedAt: target === "in_progress" ? now : session.startedAt,
      closedAt: target === "closed" ? now : session.closedAt,
    });
  });
}

/** The observation's formatted text when it is a non-empty text, else its raw text. */
function displayText(observation: Pick<Observation, "formattedText" | "rawText">): string {
  return typeof observation.formattedText === "string" && observation.formattedText !== "" ? observation.formattedText : (observation.rawText ?? "");
}

/** True when the observation's status may be converted and its display text is not blank. */
export function isConvertibleToOpr(observation: Pick<Observation, "status" | "formattedText" | "rawText">): boolean {
  return OPR_CONVERTIBLE_STATUSES.has(observation.status) && displayText(observation).trim() !== "";
}

export function oprSeverityFromPriority(priority: ObservationPriority | string): OprSeverity {
  if (priority === "blocking") return "blocking";
  if (priority === "urgent" || priority === "last_warning") return "proposed_reservation";
  return "minor";
}

/** The open reservation draft that a convertible meeting observation gives. */
export function toOprObservationDraft(
  observation: Pick<Observation, "id" | "status" | "formattedText" | "rawText" | "priority" | "dueDate">,
  labels: { lotLabel?: string | null; companyName?: string | null; locationLabel?: string | null } = {},
): OprObservationDraft {
  if (!isConvertibleToOpr(observation)) throw new Error("Cette observation CR n’est pas éligible à la conversion OPR.");
  const text = displayText(observation).trim();
  return {
    sourceObservationId: observation.id,
    findingText: text,
    requiredCorrectionText: text,
    severity: oprSeverityFromPriority(observation.priority),
    dueAt: observation.dueDate ?? null,
    status: "open",
    lotLabelSnapshot: trimOrNull(labels.lotLabel),
    companyNameSnapshot: trimOrNull(labels.companyName),
    locationLabelSnapshot: trimOrNull(labels.locationLabel),
  };
}

/** Refuses a selection that names one observation twice or one the session already holds as a reservation. */
export function assertNotAlreadyConverted(selectedIds: readonly string[], existingIds: readonly (string | null | undefined)[]): void {
  const seen = new Set(existingIds.filter((id): id is string => typeof id === "string" && id !== ""));
  for (const id of selectedIds) {
    if (seen.has(id)) throw new Error("Une observation CR sélectionnée est déjà convertie dans cette session OPR.");
    seen.add(id);
  }
}
