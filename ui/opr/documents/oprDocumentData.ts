// Everything one inspection document shows, read from the session's rows,
// and the pictures of the printed document embedded as data: addresses.
// Reads only; nothing here writes the database.

import { getFileOps } from "../../data/account/fileOps";
import { nowIso } from "../../data/db/ids";
import { oprObservationEventsRepository, oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import { oprLocationsRepository, oprMediaRepository, oprParticipantsRepository, oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import type { OprDocumentScope, OprDocumentType, OprEventType, OprMediaUsage, OprObservation, OprObservationStatus } from "../../data/repositories/opr/oprRecords";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { bytesToBase64 } from "../../reports/reportImages";
import { OPR_ATTENDANCE_LABELS, OPR_RECEPTION_PROPOSAL_LABELS } from "../oprLabels";
import { oprDocumentObservations, oprDocumentParticipants, type OprDocumentRequest } from "./oprDocumentPlan";

export interface OprDocumentParticipant {
  name: string;
  companyName: string | null;
  role: string | null;
  /** The French label of the attendance status. */
  attendance: string;
  representedBy: string | null;
}

export interface OprDocumentEvent {
  type: OprEventType;
  comment: string | null;
  controllerName: string | null;
  occurredAt: string;
}

export interface OprDocumentMedia {
  usage: Extract<OprMediaUsage, "before" | "after">;
  /** The stored absolute path of the file. */
  uri: string;
  caption: string | null;
  dataUri: string | null;
}

export interface OprDocumentObservation {
  id: string;
  reference: string;
  companyId: string | null;
  companyName: string | null;
  lotLabel: string | null;
  location: string | null;
  finding: string;
  correction: string | null;
  enterpriseResponse: string | null;
  contractualReference: string | null;
  dueAt: string | null;
  status: OprObservationStatus;
  liftedAt: string | null;
  events: OprDocumentEvent[];
  media: OprDocumentMedia[];
}

export interface OprDocumentData {
  documentType: OprDocumentType;
  scope: OprDocumentScope;
  companyId: string | null;
  companyName: string | null;
  logo: { uri: string; dataUri: string | null } | null;
  project: { id: string; name: string; reference: string | null; address: string | null; projectOwner: string | null; projectManager: string | null };
  session: {
    id: string;
    reference: string;
    scheduledAt: string | null;
    inspectionScope: string | null;
    workState: string | null;
    testsState: string | null;
    doeState: string | null;
    cleaningState: string | null;
    siteClearanceState: string | null;
    /** The French label of the proposal. */
    receptionProposal: string | null;
    proposedCompletionAt: string | null;
  };
  participants: OprDocumentParticipant[];
  observations: OprDocumentObservation[];
  /** ISO-8601 UTC with milliseconds; also the version's generatedAt. */
  generatedAt: string;
}

/** The first value that is a non-empty text, else null. */
function firstNonEmpty(...values: ReadonlyArray<string | null | undefined>): string | null {
  for (const value of values) if (value !== null && value !== undefined && value !== "") return value;
  return null;
}

/** The public reference, else "OPR-" and the sequence on at least three digits. */
export function oprObservationReference(observation: Pick<OprObservation, "publicReference" | "sequence">): string {
  return firstNonEmpty(observation.publicReference) ?? `OPR-${String(observation.sequence).padStart(3, "0")}`;
}

const isShownMediaUsage = (usage: OprMediaUsage): usage is OprDocumentMedia["usage"] => usage === "before" || usage === "after";

/**
 * The data of one document of the session. Fails with "Session OPR
 * introuvable." or "Chantier introuvable." (an archived project is not
 * found), or with a failing read's own error.
 */
export async function buildOprDocumentData(sessionId: string, request: OprDocumentRequest): Promise<OprDocumentData> {
  const session = await oprSessionsRepository.findById(sessionId);
  if (!session) throw new Error("Session OPR introuvable.");
  const [project, participants, locations, observations, media, settings] = await Promise.all([
    projectsRepository.findById(session.projectId),
    oprParticipantsRepository.findBySessionId(sessionId),
    oprLocationsRepository.findBySessionId(sessionId),
    oprObservationsRepository.findBySessionId(sessionId),
    oprMediaRepository.findBySessionId(sessionId),
    settingsRepository.findById("default"),
  ]);
  if (!project) throw new Error("Chantier introuvable.");
  const locationLabels = new Map(locations.map((location) => [location.id, firstNonEmpty(location.path) ?? location.name]));
  const events = await Promise.all(observations.map((observation) => oprObservationEventsRepository.findByObservationId(observation.id)));

  const mapped = observations.map((o, index): OprDocumentObservation => ({
    id: o.id,
    reference: oprObservationReference(o),
    companyId: o.companyId,
    companyName: o.companyNameSnapshot,
    lotLabel: o.lotLabelSnapshot,
    location: firstNonEmpty(o.locationLabelSnapshot, o.locationFreeText, o.locationId === null ? null : locationLabels.get(o.locationId)),
    finding: firstNonEmpty(o.findingText, o.description, o.title) ?? "",
    correction: o.requiredCorrectionText,
    enterpriseResponse: o.enterpriseResponse,
    contractualReference: o.contractualReference,
    dueAt: o.dueAt,
    status: o.status,
    liftedAt: o.liftedAt,
    events: events[index].map((event) => ({ type: event.eventType, comment: event.comment, controllerName: event.controllerName, occurredAt: event.occurredAt })),
    media: media.flatMap((m) => (m.observationId === o.id && isShownMediaUsage(m.usage) ? [{ usage: m.usage, uri: m.localUri, caption: m.caption, dataUri: null }] : [])),
  }));

  const address = [project.address, project.postalCode, project.city].filter((part): part is string => (part ?? "") !== "").join(" ");
  const logoUri = settings?.pdfHeaderLogoUri ?? "";
  return {
    documentType: request.documentType,
    scope: request.scope,
    companyId: request.companyId,
    companyName: request.companyName,
    logo: logoUri !== "" ? { uri: logoUri, dataUri: null } : null,
    project: {
      id: project.id,
      name: project.name,
      reference: project.reference,
      address: address === "" ? null : address,
      projectOwner: firstNonEmpty(project.projectOwner, project.clientName),
      projectManager: project.projectManager,
    },
    session: {
      id: session.id,
      reference: session.reference,
      scheduledAt: session.scheduledAt,
      inspectionScope: session.inspectionScope,
      workState: session.workState,
      testsState: session.testsState,
      doeState: session.doeState,
      cleaningState: session.cleaningState,
      siteClearanceState: session.siteClearanceState,
      receptionProposal: session.receptionProposal === null ? null : (OPR_RECEPTION_PROPOSAL_LABELS[session.receptionProposal] ?? null),
      proposedCompletionAt: session.proposedCompletionAt,
    },
    participants: oprDocumentParticipants(participants, request).map((p) => ({
      name: p.name,
      companyName: p.companyNameSnapshot,
      role: firstNonEmpty(p.roleSnapshot, p.role),
      attendance: OPR_ATTENDANCE_LABELS[p.attendanceStatus] ?? p.attendanceStatus,
      representedBy: p.representedBy,
    })),
    observations: oprDocumentObservations(mapped, request),
    generatedAt: nowIso(),
  };
}

/** The MIME type of an embedded picture by its lower-cased path: PNG, GIF, else JPEG. */
function embeddedMimeType(path: string, withGif: boolean): string {
  const lower = path.toLowerCase();
  if (lower.endsWith(".png")) return "image/png";
  if (withGif && lower.endsWith(".gif")) return "image/gif";
  return "image/jpeg";
}

/** "data:<mime>;base64,<bytes>" of the file, or null when it cannot be read. */
async function dataUriOf(path: string, withGif: boolean): Promise<string | null> {
  try {
    return `data:${embeddedMimeType(path, withGif)};base64,${bytesToBase64(await getFileOps().readFile(path))}`;
  } catch {
    return null;
  }
}

/** Fills the logo's and every photo's data address, all read together, as stored (nothing re-encoded); an unreadable file keeps null. Never fails. */
export async function embedOprImages(data: OprDocumentData): Promise<void> {
  const logo = data.logo;
  const photos = data.observations.flatMap((observation) => observation.media);
  await Promise.all([
    logo === null ? null : dataUriOf(logo.uri, false).then((uri) => (logo.dataUri = uri)),
    ...photos.map((photo) => dataUriOf(photo.uri, true).then((uri) => (photo.dataUri = uri))),
  ]);
}
