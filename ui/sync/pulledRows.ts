// The column values of a pulled record, before its references are resolved
// against the local rows (pull merge). Every value is bound as a statement
// parameter later; nothing here reaches SQL text.

import type { Row } from "../data/db/dbAdapter";
import { appSettingsFromSyncData } from "../data/repositories/appSettingsSync";
import { CLOUD_FIELDS, pulledText, pulledTrimmed, storedFieldValue } from "./cloudFields";
import type { CloudRecord } from "./cloudRecords";
import { cloudVersionOf } from "./syncRows";
import { hasDeletedAtColumn, type BusinessEntity } from "./syncTables";

/** The record's `localId` (or `local_id`), trimmed; "" when absent. */
export function pulledLocalId(record: CloudRecord): string {
  return pulledTrimmed(record.localId ?? record.local_id) ?? "";
}

/**
 * The column values of a pulled record of a site-meeting entity or of the
 * settings, with `localId` as the row id: the mapped fields with their
 * defaults, server_id = the record's id, updated_at, deleted_at (where the
 * table has it) and cloud_version. A company-lot link has no id, update
 * time or deletion column: its created_at carries the record's updatedAt.
 */
export function pulledRecordToRow(entity: BusinessEntity, record: CloudRecord, localId: string): Row {
  const identity: Row = { server_id: pulledTrimmed(record.id), updated_at: pulledText(record.updatedAt) ?? null, cloud_version: cloudVersionOf(record.version) };
  if (entity === "app_setting") return appSettingsFromSyncData(record, localId, identity);
  if (entity === "company_lot") {
    return {
      company_id: pulledTrimmed(record.companyLocalId),
      lot_catalog_id: pulledTrimmed(record.lotCatalogLocalId),
      created_at: identity.updated_at,
      server_id: identity.server_id,
      cloud_version: identity.cloud_version,
    };
  }
  const values: Row = { id: localId, ...identity };
  if (hasDeletedAtColumn(entity)) values.deleted_at = pulledTrimmed(record.deletedAt);
  for (const mapping of CLOUD_FIELDS[entity]) {
    const value = storedFieldValue(mapping, record[mapping.field]);
    if (value !== undefined) values[mapping.column] = value;
  }
  switch (entity) {
    case "lot_catalog":
      values.is_active = record.isActive === false || pulledTrimmed(record.deletedAt) !== null ? 0 : 1;
      break;
    case "meeting_attendee":
      values.meeting_id = pulledTrimmed(record.meetingLocalId ?? record.meeting_local_id);
      values.name = pulledText(record.name) ?? pulledText(record.contactName) ?? pulledText(record.companyName) ?? null;
      values.company_id = null;
      break;
    case "observation":
      values.lot_id = null;
      values.company_id = null;
      break;
  }
  return values;
}
