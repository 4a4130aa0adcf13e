// The inspection (OPR) records as the cloud carries them: the payload of a
// push, the columns a pull writes, the references a pulled row must find
// locally, and the merge of one pulled record. References travel as the
// sender's local ids and are taken as they are (no server-id lookup). A
// pulled file path is never stored: local_uri names a file on this computer
// and is only filled here once the file itself has been fetched.

import { getAccountRootAbsolute } from "../data/account/accountPaths";
import type { Row } from "../data/db/dbAdapter";
import { nowIso } from "../data/db/ids";
import { integerOrFallback, numberOrFallback, pulledText, pulledTrimmed } from "./cloudFields";
import type { CloudPayload, CloudRecord, SyncEntity } from "./cloudRecords";
import type { PullStore } from "./pullStore";
import { cloudVersionOf } from "./syncRows";
import { OPR_APPEND_ONLY_ENTITIES, SYNC_ENTITY_TABLES, hasDeletedAtColumn, isBlank } from "./syncTables";

export type OprSyncEntity = Extract<SyncEntity, `opr_${string}`>;

/** How a pull stores a field: as received (NULL when absent), text or null, a number (0), or the local path rule. */
type OprStore = "asReceived" | "nullable" | "number" | "localPath";

interface OprField {
  field: string;
  column: string;
  store: OprStore;
}

const f = (field: string, column: string, store: OprStore = "nullable"): OprField => ({ field, column, store });
const req = (field: string, column: string) => f(field, column, "asReceived");

export const OPR_FIELDS: Readonly<Record<OprSyncEntity, readonly OprField[]>> = {
  opr_session: [
    req("projectLocalId", "project_id"),
    req("sequence", "sequence"),
    req("reference", "reference"),
    f("title", "title"),
    req("status", "status"),
    f("scheduledAt", "scheduled_at"),
    f("startedAt", "started_at"),
    f("closedAt", "closed_at"),
    f("notes", "notes"),
    f("inspectionScope", "inspection_scope"),
    f("workState", "work_state"),
    f("testsState", "tests_state"),
    f("doeState", "doe_state"),
    f("cleaningState", "cleaning_state"),
    f("siteClearanceState", "site_clearance_state"),
    f("receptionProposal", "reception_proposal"),
    f("proposedCompletionAt", "proposed_completion_at"),
  ],
  opr_location: [req("sessionLocalId", "session_id"), f("parentLocalId", "parent_id"), f("code", "code"), req("name", "name"), f("path", "path"), f("displayOrder", "display_order", "number")],
  opr_participant: [
    req("sessionLocalId", "session_id"),
    f("companyLocalId", "company_id"),
    req("category", "category"),
    req("name", "name"),
    f("role", "role"),
    f("email", "email"),
    req("attendanceStatus", "attendance_status"),
    f("representedBy", "represented_by"),
    f("companyNameSnapshot", "company_name_snapshot"),
    f("roleSnapshot", "role_snapshot"),
    f("emailSnapshot", "email_snapshot"),
    f("convokedAt", "convoked_at"),
    f("convocationReference", "convocation_reference"),
    f("convocationProofNote", "convocation_proof_note"),
    f("remarks", "remarks"),
  ],
  opr_observation: [
    req("sessionLocalId", "session_id"),
    f("locationLocalId", "location_id"),
    f("lotLocalId", "lot_id"),
    f("companyLocalId", "company_id"),
    req("sequence", "sequence"),
    f("title", "title"),
    f("description", "description"),
    f("sourceObservationId", "source_observation_id"),
    f("publicReference", "public_reference"),
    f("findingText", "finding_text"),
    f("requiredCorrectionText", "required_correction_text"),
    f("enterpriseResponse", "enterprise_response"),
    f("contractualReference", "contractual_reference"),
    f("lotLabelSnapshot", "lot_label_snapshot"),
    f("companyNameSnapshot", "company_name_snapshot"),
    f("locationLabelSnapshot", "location_label_snapshot"),
    f("locationFreeText", "location_free_text"),
    f("observedAt", "observed_at"),
    req("status", "status"),
    req("nature", "nature"),
    req("severity", "severity"),
    req("accountability", "accountability"),
    f("dueAt", "due_at"),
    f("correctionDeclaredAt", "correction_declared_at"),
    f("liftedAt", "lifted_at"),
    f("displayOrder", "display_order", "number"),
  ],
  opr_observation_event: [
    req("commandId", "command_id"),
    f("baseVersion", "base_version", "number"),
    req("observationLocalId", "observation_id"),
    f("participantLocalId", "participant_id"),
    req("eventType", "event_type"),
    f("fromStatus", "from_status"),
    f("toStatus", "to_status"),
    f("comment", "comment"),
    f("controllerName", "controller_name"),
    req("occurredAt", "occurred_at"),
  ],
  opr_media: [
    req("sessionLocalId", "session_id"),
    f("observationLocalId", "observation_id"),
    f("documentVersionLocalId", "document_version_id"),
    req("usage", "usage"),
    f("localUri", "local_uri", "localPath"),
    req("fileName", "file_name"),
    f("mimeType", "mime_type"),
    f("sizeBytes", "size_bytes"),
    f("caption", "caption"),
  ],
  opr_document: [req("sessionLocalId", "session_id"), f("companyLocalId", "company_id"), req("documentType", "document_type"), req("scope", "scope"), req("title", "title")],
  opr_document_version: [
    req("documentLocalId", "document_id"),
    req("versionNumber", "version_number"),
    f("localUri", "local_uri", "localPath"),
    req("fileName", "file_name"),
    f("contentHash", "content_hash"),
    req("generatedAt", "generated_at"),
    f("deliveryConfirmedAt", "delivery_confirmed_at"),
    f("signedAt", "signed_at"),
  ],
  opr_delivery: [
    req("documentVersionLocalId", "document_version_id"),
    f("participantLocalId", "participant_id"),
    f("companyLocalId", "company_id"),
    f("recipientEmail", "recipient_email"),
    req("status", "status"),
    req("preparedAt", "prepared_at"),
    f("sentAt", "sent_at"),
    f("failureReason", "failure_reason"),
  ],
  opr_signature: [
    req("documentVersionLocalId", "document_version_id"),
    f("participantLocalId", "participant_id"),
    f("companyLocalId", "company_id"),
    req("kind", "kind"),
    req("signerName", "signer_name"),
    f("localUri", "local_uri", "localPath"),
    f("actorRole", "actor_role"),
    f("actorName", "actor_name"),
    f("actorCompany", "actor_company"),
    f("mediaLocalId", "media_id"),
    f("signedAt", "signed_at"),
    f("refusalReason", "refusal_reason"),
  ],
};

/** The fields of pulled OPR records that name other rows (checked by the pulled-id rule). */
export const OPR_REFERENCE_FIELDS: Readonly<Record<string, readonly string[]>> = Object.fromEntries(
  Object.entries(OPR_FIELDS).map(([entity, fields]) => [entity, fields.filter((m) => m.field.endsWith("LocalId") || m.field === "sourceObservationId").map((m) => m.field)]),
);

/** The columns that a pulled row of the entity writes: id, its fields' columns, the sync columns and, for aggregates, deleted_at. */
export function oprSyncColumns(entity: OprSyncEntity): string[] {
  const columns = ["id", ...OPR_FIELDS[entity].map((m) => m.column), "server_id", "cloud_version", "created_at", "updated_at"];
  return hasDeletedAtColumn(entity) ? [...columns, "deleted_at"] : columns;
}

/** A stored file path as the cloud receives it: relative to the account folder; null when it lies elsewhere or is empty. */
function accountRelativePath(value: unknown): string | null {
  const path = typeof value === "string" ? value : "";
  const root = `${getAccountRootAbsolute().replace(/[/\\]+$/, "")}/`;
  return path.startsWith(root) && !path.slice(root.length).split(/[/\\]/).includes("..") ? path.slice(root.length) : null;
}

/** The push payload of an OPR row: every field from its column; an aggregate's payload carries deletedAt. */
export function buildOprSyncPayload(entity: OprSyncEntity, row: Row): CloudPayload {
  const payload: CloudPayload = {};
  for (const m of OPR_FIELDS[entity]) payload[m.field] = m.store === "localPath" ? accountRelativePath(row[m.column]) : (row[m.column] ?? null);
  if (entity === "opr_observation") {
    payload.findingText = row.finding_text ?? row.description ?? row.title ?? null;
    payload.requiredCorrectionText = row.required_correction_text ?? row.description ?? null;
  }
  if (hasDeletedAtColumn(entity)) payload.deletedAt = row.deleted_at ?? null;
  return payload;
}

function storedValue(m: OprField, value: unknown, entity: OprSyncEntity): unknown {
  switch (m.store) {
    case "number":
      return m.column === "size_bytes" ? numberOrFallback(value, 0) : integerOrFallback(value, 0);
    case "localPath":
      // The sender's path means nothing here: a new row starts without its file.
      return entity === "opr_signature" ? null : "";
    default:
      if (value === undefined || value === null) return null;
      return typeof value === "number" ? value : (pulledText(value) ?? null);
  }
}

/** The column values of a pulled OPR record with its common fields (see OPR_FIELDS for each rule). */
export function oprRecordToRow(entity: OprSyncEntity, record: CloudRecord, localId: string): Row {
  const values: Row = { id: localId };
  for (const m of OPR_FIELDS[entity]) values[m.column] = storedValue(m, record[m.field], entity);
  if (entity === "opr_media") values.size_bytes = record.sizeBytes === undefined || record.sizeBytes === null ? null : numberOrFallback(record.sizeBytes, 0);
  if (entity === "opr_participant") {
    values.role_snapshot ??= values.role;
    values.email_snapshot ??= values.email;
  }
  if (entity === "opr_observation") {
    const first = (...vals: unknown[]) => vals.find((v) => v !== null && v !== undefined) ?? null;
    values.title = first(values.title, values.finding_text, values.public_reference) ?? "Observation OPR";
    values.description = first(values.description, values.required_correction_text, values.finding_text);
    values.finding_text = first(values.finding_text, values.description, values.title);
    values.required_correction_text = first(values.required_correction_text, values.description);
  }
  const updatedAt = pulledText(record.updatedAt) ?? null;
  Object.assign(values, { server_id: pulledTrimmed(record.id), cloud_version: cloudVersionOf(record.version), created_at: pulledText(record.createdAt) ?? updatedAt, updated_at: updatedAt });
  if (hasDeletedAtColumn(entity)) values.deleted_at = pulledTrimmed(record.deletedAt);
  return values;
}

type ReferenceRule = readonly [column: string, table: string];

const REQUIRED: Readonly<Record<OprSyncEntity, ReferenceRule | null>> = {
  opr_session: ["project_id", "projects"],
  opr_location: ["session_id", "opr_sessions"],
  opr_participant: ["session_id", "opr_sessions"],
  opr_observation: ["session_id", "opr_sessions"],
  opr_media: ["session_id", "opr_sessions"],
  opr_document: ["session_id", "opr_sessions"],
  opr_observation_event: ["observation_id", "opr_observations"],
  opr_document_version: ["document_id", "opr_documents"],
  opr_delivery: ["document_version_id", "opr_document_versions"],
  opr_signature: ["document_version_id", "opr_document_versions"],
};

const OPTIONAL: Readonly<Partial<Record<OprSyncEntity, readonly ReferenceRule[]>>> = {
  opr_location: [["parent_id", "opr_locations"]],
  opr_participant: [["company_id", "companies"]],
  opr_observation: [
    ["location_id", "opr_locations"],
    ["lot_id", "lots"],
    ["company_id", "companies"],
  ],
  opr_media: [["observation_id", "opr_observations"]],
  opr_document: [["company_id", "companies"]],
  opr_observation_event: [["participant_id", "opr_participants"]],
  opr_delivery: [
    ["participant_id", "opr_participants"],
    ["company_id", "companies"],
  ],
  opr_signature: [
    ["participant_id", "opr_participants"],
    ["company_id", "companies"],
  ],
};

async function exists(store: PullStore, table: string, value: unknown): Promise<boolean> {
  const id = typeof value === "string" ? value.trim() : "";
  return id !== "" && (await store.row(table, id)) !== null;
}

/** The values with missing optional references cleared, or null when a required one is missing (skipped without a line). */
export async function checkOprPulledReferences(store: PullStore, entity: OprSyncEntity, values: Row): Promise<Row | null> {
  const required = REQUIRED[entity];
  if (required && !(await exists(store, required[1], values[required[0]]))) return null;
  for (const [column, table] of OPTIONAL[entity] ?? []) {
    if (values[column] !== null && values[column] !== undefined && !(await exists(store, table, values[column]))) values[column] = null;
  }
  return values;
}

/** The local id of a pulled OPR record: its localId, else the row holding its server id; null when neither. */
export async function resolveOprLocalId(store: PullStore, entity: OprSyncEntity, record: CloudRecord): Promise<string | null> {
  const localId = pulledTrimmed(record.localId ?? record.local_id);
  if (localId) return localId;
  const serverId = pulledTrimmed(record.id);
  if (!serverId) return null;
  const rows = await store.rowsWith(SYNC_ENTITY_TABLES[entity], "server_id", serverId);
  return rows.length > 0 ? String(rows[0].id) : null;
}

/**
 * Applies one pulled OPR record. An append-only row already stored is never
 * rewritten (only its missing server id is taken); an aggregate follows the
 * newer-wins rule of the other entities. A pulled row never brings a file path.
 */
export async function mergeOprRecord(store: PullStore, entity: OprSyncEntity, record: CloudRecord, localId: string, isRemoteNewer: (local: Row, record: CloudRecord) => boolean): Promise<void> {
  const table = SYNC_ENTITY_TABLES[entity];
  if (await store.isTombstoned(entity, localId)) return;
  const local = await store.row(table, localId);
  if (local) {
    const serverId = pulledTrimmed(record.id);
    if (isBlank(local.server_id) && serverId !== null) store.update(table, localId, { server_id: serverId, cloud_version: cloudVersionOf(record.version) });
    if (OPR_APPEND_ONLY_ENTITIES.has(entity) || !isRemoteNewer(local, record)) return;
  }
  const values = await checkOprPulledReferences(store, entity, oprRecordToRow(entity, record, localId));
  if (!values) return;
  if (local) {
    const { id: _id, created_at: _createdAt, local_uri: _localUri, ...columns } = values;
    store.update(table, localId, columns);
  } else {
    values.created_at ??= nowIso();
    values.updated_at ??= nowIso();
    store.insert(table, values);
  }
}
