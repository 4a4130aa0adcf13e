// The table of each synchronised entity and the identity rules of its rows.
// Table names come from this constant map only, never from the wire.

import { APP_SETTINGS_ID } from "../data/repositories/appSettingsRecord";
import { SYNC_ENTITY_ORDER, companyLotId, parseCompanyLotId } from "../data/sync/syncEntities";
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

export type BusinessEntity = Exclude<SyncEntity, `opr_${string}`>;

export function isOprEntity(entity: string): boolean {
  return entity.startsWith("opr_");
}

/** The site-meeting entities and the settings (mapped field by field here), in dependency order. */
export const BUSINESS_ENTITIES: readonly BusinessEntity[] = SYNC_ENTITY_ORDER.filter((entity): entity is BusinessEntity => !isOprEntity(entity));

export const OPR_APPEND_ONLY_ENTITIES: ReadonlySet<SyncEntity> = new Set(["opr_observation_event", "opr_document_version", "opr_delivery", "opr_signature"]);

export function isBusinessEntity(entity: SyncEntity): entity is BusinessEntity {
  return !isOprEntity(entity);
}

/** Synchronised entities whose tables have no deleted_at: the settings, the catalogue (retired with is_active), the links and the append-only inspection logs. */
const WITHOUT_DELETED_AT: ReadonlySet<SyncEntity> = new Set<SyncEntity>(["app_setting", "lot_catalog", "company_lot", ...OPR_APPEND_ONLY_ENTITIES]);

export function hasDeletedAtColumn(entity: SyncEntity): boolean {
  return !WITHOUT_DELETED_AT.has(entity);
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
