// The records of the inspection (OPR) tables, their value sets and the row
// mappers that turn a stored row into a record.

import type { Row } from "../../db/dbAdapter";
import { numberOr, textOrNull } from "../rowValues";

export type OprSessionStatus = "draft" | "prepared" | "in_progress" | "closed" | "archived";
export type OprObservationStatus = "open" | "correction_declared" | "to_check" | "insufficient_rework" | "disputed" | "lifted" | "cancelled";
export type OprNature = "unfinished" | "imperfection" | "defect" | "non_compliance" | "missing_test" | "missing_document" | "cleaning" | "site_clearance";
export type OprSeverity = "blocking" | "proposed_reservation" | "minor";
export type OprAccountability = "confirmed" | "to_confirm" | "shared" | "disputed";
export type OprParticipantCategory = "moa" | "moe" | "enterprise";
export type OprAttendanceStatus = "unspecified" | "present" | "absent" | "represented";
export type OprReceptionProposal = "without_reservations" | "with_reservations" | "not_recommended";
export type OprDocumentType = "pv_opr" | "reception_proposal" | "pv_reserve_lifting";
export type OprEventType = "created" | "updated" | "correction_declared" | "control_requested" | "control_rejected" | "disputed" | "lifted" | "cancelled";
export type OprDocumentScope = "global" | "company";
export type OprMediaUsage = "before" | "after" | "convocation_proof" | "signature" | "other";
export type OprDeliveryStatus = "prepared" | "sent_confirmed" | "failed";
export type OprSignatureKind = "drawn" | "imported" | "refused" | "absent";

/** The entity names of the inspection tables, as mutation notices and the synchronisation name them. */
export type OprEntity =
  | "opr_session"
  | "opr_location"
  | "opr_participant"
  | "opr_observation"
  | "opr_observation_event"
  | "opr_media"
  | "opr_document"
  | "opr_document_version"
  | "opr_delivery"
  | "opr_signature";

export interface OprCloudMeta {
  serverId: string | null;
  cloudVersion: number;
}

export interface OprRowMeta extends OprCloudMeta {
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

/** The meta fields of an append-only record (no deletion). */
export type OprLogMeta = Omit<OprRowMeta, "deletedAt">;

export interface OprSession extends OprRowMeta {
  id: string;
  projectId: string;
  sequence: number;
  reference: string;
  title: string | null;
  status: OprSessionStatus;
  scheduledAt: string | null;
  startedAt: string | null;
  closedAt: string | null;
  notes: string | null;
  inspectionScope: string | null;
  workState: string | null;
  testsState: string | null;
  doeState: string | null;
  cleaningState: string | null;
  siteClearanceState: string | null;
  receptionProposal: OprReceptionProposal | null;
  proposedCompletionAt: string | null;
}

export interface OprLocation extends OprRowMeta {
  id: string;
  sessionId: string;
  parentId: string | null;
  code: string | null;
  name: string;
  path: string | null;
  displayOrder: number;
}

export interface OprParticipant extends OprRowMeta {
  id: string;
  sessionId: string;
  companyId: string | null;
  category: OprParticipantCategory;
  name: string;
  role: string | null;
  email: string | null;
  attendanceStatus: OprAttendanceStatus;
  representedBy: string | null;
  companyNameSnapshot: string | null;
  roleSnapshot: string | null;
  emailSnapshot: string | null;
  convokedAt: string | null;
  convocationReference: string | null;
  convocationProofNote: string | null;
  remarks: string | null;
}

export interface OprObservation extends OprRowMeta {
  id: string;
  sessionId: string;
  locationId: string | null;
  lotId: string | null;
  companyId: string | null;
  sequence: number;
  title: string;
  description: string | null;
  sourceObservationId: string | null;
  publicReference: string | null;
  findingText: string | null;
  requiredCorrectionText: string | null;
  enterpriseResponse: string | null;
  contractualReference: string | null;
  lotLabelSnapshot: string | null;
  companyNameSnapshot: string | null;
  locationLabelSnapshot: string | null;
  locationFreeText: string | null;
  observedAt: string | null;
  status: OprObservationStatus;
  nature: OprNature;
  severity: OprSeverity;
  accountability: OprAccountability;
  dueAt: string | null;
  correctionDeclaredAt: string | null;
  liftedAt: string | null;
  displayOrder: number;
}

export interface OprObservationEvent extends OprLogMeta {
  id: string;
  commandId: string;
  baseVersion: number;
  observationId: string;
  participantId: string | null;
  eventType: OprEventType;
  fromStatus: OprObservationStatus | null;
  toStatus: OprObservationStatus | null;
  comment: string | null;
  controllerName: string | null;
  occurredAt: string;
}

export interface OprMedia extends OprRowMeta {
  id: string;
  sessionId: string;
  observationId: string | null;
  documentVersionId: string | null;
  usage: OprMediaUsage;
  localUri: string;
  fileName: string;
  mimeType: string | null;
  sizeBytes: number | null;
  caption: string | null;
}

export interface OprDocument extends OprRowMeta {
  id: string;
  sessionId: string;
  companyId: string | null;
  documentType: OprDocumentType;
  scope: OprDocumentScope;
  title: string;
}

export interface OprDocumentVersion extends OprLogMeta {
  id: string;
  documentId: string;
  versionNumber: number;
  localUri: string;
  fileName: string;
  contentHash: string | null;
  generatedAt: string;
  deliveryConfirmedAt: string | null;
  signedAt: string | null;
}

export interface OprDelivery extends OprLogMeta {
  id: string;
  documentVersionId: string;
  participantId: string | null;
  companyId: string | null;
  recipientEmail: string | null;
  status: OprDeliveryStatus;
  preparedAt: string;
  sentAt: string | null;
  failureReason: string | null;
}

export interface OprSignature extends OprLogMeta {
  id: string;
  documentVersionId: string;
  participantId: string | null;
  companyId: string | null;
  kind: OprSignatureKind;
  signerName: string;
  actorRole: string | null;
  actorName: string | null;
  actorCompany: string | null;
  mediaId: string | null;
  localUri: string | null;
  signedAt: string | null;
  refusalReason: string | null;
}

/** The synchronisation identity of a row: server id (or null) and cloud version (0 when missing). */
export function cloudMetaOf(row: Row): OprCloudMeta {
  return { serverId: textOrNull(row.server_id), cloudVersion: numberOr(row.cloud_version, 0) };
}

/** The identity and times of a soft-deletable row. */
export function rowMetaOf(row: Row): OprRowMeta {
  return { ...logMetaOf(row), deletedAt: textOrNull(row.deleted_at) };
}

function logMetaOf(row: Row): OprLogMeta {
  return { ...cloudMetaOf(row), createdAt: String(row.created_at), updatedAt: String(row.updated_at) };
}

const text = (value: unknown): string => String(value);
const firstText = (...values: unknown[]): string | null => {
  for (const value of values) if (value !== null && value !== undefined) return String(value);
  return null;
};

export function mapOprSessionRow(row: Row): OprSession {
  return {
    id: text(row.id),
    projectId: text(row.project_id),
    sequence: Number(row.sequence),
    reference: text(row.reference),
    title: textOrNull(row.title),
    status: text(row.status) as OprSessionStatus,
    scheduledAt: textOrNull(row.scheduled_at),
    startedAt: textOrNull(row.started_at),
    closedAt: textOrNull(row.closed_at),
    notes: textOrNull(row.notes),
    inspectionScope: textOrNull(row.inspection_scope),
    workState: textOrNull(row.work_state),
    testsState: textOrNull(row.tests_state),
    doeState: textOrNull(row.doe_state),
    cleaningState: textOrNull(row.cleaning_state),
    siteClearanceState: textOrNull(row.site_clearance_state),
    receptionProposal: textOrNull(row.reception_proposal) as OprReceptionProposal | null,
    proposedCompletionAt: textOrNull(row.proposed_completion_at),
    ...rowMetaOf(row),
  };
}

export function mapOprLocationRow(row: Row): OprLocation {
  return {
    id: text(row.id),
    sessionId: text(row.session_id),
    parentId: textOrNull(row.parent_id),
    code: textOrNull(row.code),
    name: text(row.name),
    path: textOrNull(row.path),
    displayOrder: numberOr(row.display_order, 0),
    ...rowMetaOf(row),
  };
}

export function mapOprParticipantRow(row: Row): OprParticipant {
  return {
    id: text(row.id),
    sessionId: text(row.session_id),
    companyId: textOrNull(row.company_id),
    category: text(row.category) as OprParticipantCategory,
    name: text(row.name),
    role: textOrNull(row.role),
    email: textOrNull(row.email),
    attendanceStatus: text(row.attendance_status) as OprAttendanceStatus,
    representedBy: textOrNull(row.represented_by),
    companyNameSnapshot: textOrNull(row.company_name_snapshot),
    roleSnapshot: firstText(row.role_snapshot, row.role),
    emailSnapshot: firstText(row.email_snapshot, row.email),
    convokedAt: textOrNull(row.convoked_at),
    convocationReference: textOrNull(row.convocation_reference),
    convocationProofNote: textOrNull(row.convocation_proof_note),
    remarks: textOrNull(row.remarks),
    ...rowMetaOf(row),
  };
}

export function mapOprObservationRow(row: Row): OprObservation {
  return {
    id: text(row.id),
    sessionId: text(row.session_id),
    locationId: textOrNull(row.location_id),
    lotId: textOrNull(row.lot_id),
    companyId: textOrNull(row.company_id),
    sequence: Number(row.sequence),
    title: text(row.title),
    description: textOrNull(row.description),
    sourceObservationId: textOrNull(row.source_observation_id),
    publicReference: textOrNull(row.public_reference),
    findingText: firstText(row.finding_text, row.description, row.title),
    requiredCorrectionText: firstText(row.required_correction_text, row.description),
    enterpriseResponse: textOrNull(row.enterprise_response),
    contractualReference: textOrNull(row.contractual_reference),
    lotLabelSnapshot: textOrNull(row.lot_label_snapshot),
    companyNameSnapshot: textOrNull(row.company_name_snapshot),
    locationLabelSnapshot: textOrNull(row.location_label_snapshot),
    locationFreeText: textOrNull(row.location_free_text),
    observedAt: textOrNull(row.observed_at),
    status: text(row.status) as OprObservationStatus,
    nature: text(row.nature) as OprNature,
    severity: text(row.severity) as OprSeverity,
    accountability: text(row.accountability) as OprAccountability,
    dueAt: textOrNull(row.due_at),
    correctionDeclaredAt: textOrNull(row.correction_declared_at),
    liftedAt: textOrNull(row.lifted_at),
    displayOrder: numberOr(row.display_order, 0),
    ...rowMetaOf(row),
  };
}

export function mapOprObservationEventRow(row: Row): OprObservationEvent {
  return {
    id: text(row.id),
    commandId: text(row.command_id),
    baseVersion: Number(row.base_version),
    observationId: text(row.observation_id),
    participantId: textOrNull(row.participant_id),
    eventType: text(row.event_type) as OprEventType,
    fromStatus: textOrNull(row.from_status) as OprObservationStatus | null,
    toStatus: textOrNull(row.to_status) as OprObservationStatus | null,
    comment: textOrNull(row.comment),
    controllerName: textOrNull(row.controller_name),
    occurredAt: text(row.occurred_at),
    ...logMetaOf(row),
  };
}

export function mapOprMediaRow(row: Row): OprMedia {
  return {
    id: text(row.id),
    sessionId: text(row.session_id),
    observationId: textOrNull(row.observation_id),
    documentVersionId: textOrNull(row.document_version_id),
    usage: text(row.usage) as OprMediaUsage,
    localUri: text(row.local_uri),
    fileName: text(row.file_name),
    mimeType: textOrNull(row.mime_type),
    sizeBytes: row.size_bytes === null || row.size_bytes === undefined ? null : Number(row.size_bytes),
    caption: textOrNull(row.caption),
    ...rowMetaOf(row),
  };
}

export function mapOprDocumentRow(row: Row): OprDocument {
  return {
    id: text(row.id),
    sessionId: text(row.session_id),
    companyId: textOrNull(row.company_id),
    documentType: text(row.document_type) as OprDocumentType,
    scope: text(row.scope) as OprDocumentScope,
    title: text(row.title),
    ...rowMetaOf(row),
  };
}

export function mapOprDocumentVersionRow(row: Row): OprDocumentVersion {
  return {
    id: text(row.id),
    documentId: text(row.document_id),
    versionNumber: Number(row.version_number),
    localUri: text(row.local_uri),
    fileName: text(row.file_name),
    contentHash: textOrNull(row.content_hash),
    generatedAt: text(row.generated_at),
    deliveryConfirmedAt: textOrNull(row.delivery_confirmed_at),
    signedAt: textOrNull(row.signed_at),
    ...logMetaOf(row),
  };
}

export function mapOprDeliveryRow(row: Row): OprDelivery {
  return {
    id: text(row.id),
    documentVersionId: text(row.document_version_id),
    participantId: textOrNull(row.participant_id),
    companyId: textOrNull(row.company_id),
    recipientEmail: textOrNull(row.recipient_email),
    status: text(row.status) as OprDeliveryStatus,
    preparedAt: text(row.prepared_at),
    sentAt: textOrNull(row.sent_at),
    failureReason: textOrNull(row.failure_reason),
    ...logMetaOf(row),
  };
}

export function mapOprSignatureRow(row: Row): OprSignature {
  return {
    id: text(row.id),
    documentVersionId: text(row.document_version_id),
    participantId: textOrNull(row.participant_id),
    companyId: textOrNull(row.company_id),
    kind: text(row.kind) as OprSignatureKind,
    signerName: text(row.signer_name),
    actorRole: textOrNull(row.actor_role),
    actorName: textOrNull(row.actor_name),
    actorCompany: textOrNull(row.actor_company),
    mediaId: textOrNull(row.media_id),
    localUri: textOrNull(row.local_uri),
    signedAt: textOrNull(row.signed_at),
    refusalReason: textOrNull(row.refusal_reason),
    ...logMetaOf(row),
  };
}
