// What travels between the account database and the cloud service: the
// pushed mutations and their answer, the pulled records and their lists,
// and the cloud's sync status.

import type { KnownSyncEntity } from "../data/sync/syncEntities";

export type SyncEntity = KnownSyncEntity;
export type SyncOperation = "upsert" | "delete";

/** The camelCase business fields of one record. */
export type CloudPayload = Record<string, unknown>;

/** One pushed change. */
export interface SyncMutation {
  entity: SyncEntity;
  localId: string;
  op: SyncOperation;
  updatedAt: string;
  data?: CloudPayload;
}

export interface SyncPushAck {
  entity: string;
  localId: string;
  serverId: string;
  version: number;
}

export interface SyncPushError {
  entity?: string;
  localId?: string;
  reason_code?: string;
  message?: string;
}

/** The answer of POST /api/sync/push. */
export interface SyncPushResponse {
  ack?: SyncPushAck[];
  errors?: SyncPushError[];
  error?: string;
  message?: string;
  serverTime?: string;
}

/** One element of a pulled list: its identity and times, then the entity's payload fields. */
export interface CloudRecord {
  id?: unknown;
  localId?: unknown;
  local_id?: unknown;
  version?: unknown;
  updatedAt?: unknown;
  deletedAt?: unknown;
  createdAt?: unknown;
  [field: string]: unknown;
}

/** The keys of a pull answer and their entities, in the order they are applied (parents first). */
export const PULL_RESPONSE_KEYS = [
  ["appSettings", "app_setting"],
  ["projects", "project"],
  ["lotCatalogs", "lot_catalog"],
  ["companies", "company"],
  ["companyLots", "company_lot"],
  ["lots", "lot"],
  ["meetings", "meeting"],
  ["meetingAttendees", "meeting_attendee"],
  ["observations", "observation"],
  ["photos", "photo"],
  ["reports", "report"],
  ["oprSessions", "opr_session"],
  ["oprLocations", "opr_location"],
  ["oprParticipants", "opr_participant"],
  ["oprObservations", "opr_observation"],
  ["oprObservationEvents", "opr_observation_event"],
  ["oprDocuments", "opr_document"],
  ["oprDocumentVersions", "opr_document_version"],
  ["oprMedia", "opr_media"],
  ["oprDeliveries", "opr_delivery"],
  ["oprSignatures", "opr_signature"],
] as const satisfies ReadonlyArray<readonly [string, SyncEntity]>;

export type PullResponseKey = (typeof PULL_RESPONSE_KEYS)[number][0];

/** The answer of POST /api/sync/pull. */
export type PullResponse = Partial<Record<PullResponseKey, unknown>> & { serverTime?: unknown; [other: string]: unknown };

/** The records of one key; an absent key or a value that is not a list gives an empty list, an element that is not an object an empty record. */
export function pulledList(response: PullResponse | null | undefined, key: PullResponseKey): CloudRecord[] {
  const list = response?.[key];
  if (!Array.isArray(list)) return [];
  return list.map((item) => (item !== null && typeof item === "object" && !Array.isArray(item) ? (item as CloudRecord) : {}));
}

/** The answer of GET /api/sync/status, as far as the program reads it. */
export interface CloudSyncStatus {
  organizationId?: number | string | null;
  forceRelogin?: boolean;
  lastServerSync?: string | null;
  storage?: { unlimited?: boolean; quotaMb?: number | null; usedMb?: number; remainingMb?: number | null };
  [other: string]: unknown;
}
