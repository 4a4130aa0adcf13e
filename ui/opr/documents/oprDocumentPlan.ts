// What one generation of inspection documents makes, the title of each
// document record, which reservations and participants a document holds,
// the control event of a reservation and the base name of a version file.
// Pure functions.

import { asciiFileSlug } from "../../reports/reportFileNames";
import type { OprDocumentScope, OprDocumentType, OprEventType, OprObservationStatus, OprParticipantCategory } from "../../data/repositories/opr/oprRecords";

/** The long title heading each document. */
export const OPR_DOCUMENT_TITLES: Readonly<Record<OprDocumentType, string>> = {
  pv_opr: "Procès-verbal des opérations préalables à la réception",
  reception_proposal: "Proposition de réception du maître d’œuvre",
  pv_reserve_lifting: "Procès-verbal de levée des réserves",
};

/** The word naming each document's files. */
export const OPR_DOCUMENT_FILE_WORDS: Readonly<Record<OprDocumentType, string>> = {
  pv_opr: "PV-OPR",
  reception_proposal: "Proposition-reception",
  pv_reserve_lifting: "PV-levee-reserves",
};

export type OprDocumentGenerationMode = "global" | "companies" | "both";

export interface OprDocumentPlanInput {
  documentType: OprDocumentType;
  mode: OprDocumentGenerationMode;
  /** The chosen companies, in the caller's order. */
  companies: ReadonlyArray<{ id: string; name: string }>;
}

/** One document to generate; companyId and companyName are null for scope global. */
export interface OprDocumentRequest {
  documentType: OprDocumentType;
  scope: OprDocumentScope;
  companyId: string | null;
  companyName: string | null;
}

/** The requests of one generation: the global one first (unless companies only), then one per chosen company (unless global only). A reception proposal is always global alone. */
export function planOprDocuments(input: OprDocumentPlanInput): OprDocumentRequest[] {
  const global: OprDocumentRequest = { documentType: input.documentType, scope: "global", companyId: null, companyName: null };
  if (input.documentType === "reception_proposal") return [global];
  const requests: OprDocumentRequest[] = [];
  if (input.mode !== "companies") requests.push(global);
  if (input.mode !== "global") {
    for (const company of input.companies) requests.push({ documentType: input.documentType, scope: "company", companyId: company.id, companyName: company.name });
  }
  return requests;
}

/** "<type title>", or "<type title> — <company name>" for a company document with a name. */
export function oprDocumentTitle(request: OprDocumentRequest): string {
  const title = OPR_DOCUMENT_TITLES[request.documentType];
  return request.scope === "company" && (request.companyName ?? "") !== "" ? `${title} — ${request.companyName}` : title;
}

const LIFTING_STATUSES: ReadonlySet<OprObservationStatus> = new Set(["lifted", "insufficient_rework"]);

/** The reservations a document holds, in the input's order: the company's own for scope company; lifted and insufficient rework for a lifting PV, all but cancelled otherwise. */
export function oprDocumentObservations<T extends { companyId: string | null; status: OprObservationStatus }>(observations: readonly T[], request: OprDocumentRequest): T[] {
  return observations.filter((observation) => {
    if (request.scope === "company" && (observation.companyId === null || observation.companyId !== request.companyId)) return false;
    return request.documentType === "pv_reserve_lifting" ? LIFTING_STATUSES.has(observation.status) : observation.status !== "cancelled";
  });
}

/** The participants a document holds: all for scope global; the company's own and every one not of category enterprise for scope company. */
export function oprDocumentParticipants<T extends { companyId: string | null; category: OprParticipantCategory }>(participants: readonly T[], request: OprDocumentRequest): T[] {
  if (request.scope === "global") return [...participants];
  return participants.filter((participant) => participant.category !== "enterprise" || (participant.companyId !== null && participant.companyId === request.companyId));
}

interface ControlEventLike {
  type: OprEventType;
  controllerName: string | null;
}

/** The newest event with a controller name, or of type lifted or control_rejected; undefined when none. */
export function latestOprControlEvent<E extends ControlEventLike>(observation: { events: readonly E[] }): E | undefined {
  for (let index = observation.events.length - 1; index >= 0; index--) {
    const event = observation.events[index];
    if ((event.controllerName ?? "") !== "" || event.type === "lifted" || event.type === "control_rejected") return event;
  }
  return undefined;
}

/** Longest slug, in characters; the cut comes after the hyphens at the ends are stripped. */
const SLUG_MAX_LENGTH = 56;

const oprFileSlug = (text: string) => asciiFileSlug(text, SLUG_MAX_LENGTH);

/** "<project slug>-<type word>-v<n>" or "<project slug>-<type word>-<company slug>-v<n>"; "chantier" for an empty project slug. */
export function oprDocumentFileBase(data: { documentType: OprDocumentType; companyName: string | null; project: { name: string } }, versionNumber: number): string {
  const project = oprFileSlug(data.project.name) || "chantier";
  const company = (data.companyName ?? "") !== "" ? `-${oprFileSlug(data.companyName!)}` : "";
  return `${project}-${OPR_DOCUMENT_FILE_WORDS[data.documentType]}${company}-v${versionNumber}`;
}
