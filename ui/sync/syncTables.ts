// The table of each synchronised entity and the identity rules of its rows.
// Table names come from this constant map only, never from the wire.

import { APP_SETTINGS_ID } from "../data/repositories/appSettingsRecord";
import { companyLotId, parseCompanyLotId } from "../data/sync/syncEntities";
import type { SyncEntity } from "./cloudRecords";

export { APP_SETTINGS_ID, companyLotId, parseCompanyLotId };

export const SYNC_ENTITY_TABLES = {
  app_setting: "app_settings",
  project: "projects",
  lot_catalog: "lot_catalog",
  company: "companies",
  company_lot: "company_lots",
  lot: "lots",
  meeting: "meetings",
  meeting_attendee: "meeting_attendees",
  observation: "observations",
  photo: "photos",
  report: "reports",
  opr_session: "opr_sessions",
  opr_location: "opr_locations",
  opr_participant: "opr_participants",
  opr_observation: "opr_observations",
  opr_observation_event: "opr_observation_events",
  opr_media: "opr_media",
  opr_document: "opr_documents",
  opr_document_version: "opr_document_versions",
  opr_delivery: "opr_deliveries",
  opr_signature: "opr_signatures",
} as const satisfies Record<SyncEntity, string>;

export type SyncTable = (typeof SYNC_ENTITY_TABLES)[SyncEntity];

/** The site-meeting entities and the settings, mapped field by field here. */
export const BUSINESS_ENTITIES = [
  "app_setting",
  "project",
  "lot_catalog",
  "company",
  "company_lot",
  "lot",
  "meeting",
  "meeting_attendee",
  "observation",
  "photo",
  "report",
] as const satisfies readonly SyncEntity[];

export type BusinessEntity = (typeof BUSINESS_ENTITIES)[number];

export const OPR_APPEND_ONLY_ENTITIES: ReadonlySet<SyncEntity> = new Set(["opr_observation_event", "opr_document_version", "opr_delivery", "opr_signature"]);

const BUSINESS_SET: ReadonlySet<string> = new Set(BUSINESS_ENTITIES);

export function isBusinessEntity(entity: SyncEntity): entity is BusinessEntity {
  return BUSINESS_SET.has(entity);
}

export function isOprEntity(entity: string): boolean {
  return entity.startsWith("opr_");
}

/** The synchronised tables that soft-delete with deleted_at. */
const TABLES_WITH_DELETED_AT: ReadonlySet<string> = new Set([
  "projects",
  "companies",
  "lots",
  "meetings",
  "meeting_attendees",
  "observations",
  "photos",
  "reports",
  "opr_sessions",
  "opr_locations",
  "opr_participants",
  "opr_observations",
  "opr_media",
  "opr_documents",
]);

export function hasDeletedAtColumn(table: SyncTable): boolean {
  return TABLES_WITH_DELETED_AT.has(table);
}

/** A built-in catalogue entry: "lot_", digits and "_" (any letter case), or "moe_" (lower case). */
export function isSystemCatalogId(id: unknown): boolean {
  const text = typeof id === "string" ? id.trim() : "";
  return /^lot_\d+_/i.test(text) || text.startsWith("moe_");
}

/** True when the text is NULL-like or empty after trimming. */
export function isBlank(value: unknown): boolean {
  return value === null || value === undefined || String(value).trim() === "";
}

/** True when the row's server_id is set and not blank. */
export function hasServerId(row: { server_id?: unknown } | null | undefined): boolean {
  return !!row && !isBlank(row.server_id);
}
