// A local row as the cloud receives it: the payload of an upsert, the
// operation of a queued change and the whole mutation.

import type { Row } from "../data/db/dbAdapter";
import { nowIso, storedTimeIso } from "../data/db/ids";
import { appSettingsToSyncData } from "../data/repositories/appSettingsSync";
import { boundRepository, type DbSource } from "../data/repositories/dbSource";
import { readFlag } from "../data/repositories/rowValues";
import { CLOUD_FIELDS, integerOrFallback, numberOrFallback, type CloudField } from "./cloudFields";
import type { CloudPayload, SyncEntity, SyncMutation, SyncOperation } from "./cloudRecords";
import { buildOprSyncPayload, type OprSyncEntity } from "./oprCloudRecords";
import { OPR_APPEND_ONLY_ENTITIES, hasDeletedAtColumn, isBlank, isBusinessEntity, isOprEntity, parseCompanyLotId } from "./syncTables";

/** The queued change that a mutation is built from. */
export interface QueuedChange {
  entity: SyncEntity;
  entityId: string;
  operation: string;
}

/**
 * The operation pushed for a queued change of an existing row: always upsert
 * for an append-only inspection entity; delete when the change was a
 * delete, a catalogue entry is inactive or the row is soft-deleted; else upsert.
 */
export function syncOperationForRow(entity: SyncEntity, row: Row, queuedOperation: string): SyncOperation {
  if (OPR_APPEND_ONLY_ENTITIES.has(entity)) return "upsert";
  if (queuedOperation === "delete") return "delete";
  if (entity === "lot_catalog" && Number(row.is_active) === 0) return "delete";
  return isBlank(row.deleted_at) ? "upsert" : "delete";
}

function sentValue(mapping: CloudField, row: Row): unknown {
  const value = row[mapping.column];
  switch (mapping.send) {
    case "flag":
      return readFlag(value);
    case "integer":
      return integerOrFallback(value, Number(mapping.fallback ?? 0));
    case "number":
      return numberOrFallback(value, 0);
    case "nullWhenBlank":
      return isBlank(value) ? null : value;
    default:
      return value ?? null;
  }
}

/** The data of a delete of an existing row: its project and meeting when set; undefined when neither is. */
function deleteData(row: Row): CloudPayload | undefined {
  const data: CloudPayload = {};
  if (!isBlank(row.project_id)) data.projectLocalId = String(row.project_id).trim();
  if (!isBlank(row.meeting_id)) data.meetingLocalId = String(row.meeting_id).trim();
  return Object.keys(data).length > 0 ? data : undefined;
}

function makeCloudPayloads(source: DbSource) {
  /** The trimmed name of a company that exists and is not deleted, else "". */
  async function liveCompanyName(companyId: unknown): Promise<string> {
    if (isBlank(companyId)) return "";
    const db = await source();
    const company = await db.getFirstAsync<{ name: unknown; deleted_at: unknown }>("SELECT name, deleted_at FROM companies WHERE id = ?;", [String(companyId)]);
    return company && isBlank(company.deleted_at) ? String(company.name ?? "").trim() : "";
  }

  /** Number and name of the live lot, each left out when empty, joined by " - "; "" without a live lot. */
  async function lotLabelForSync(lotId: unknown): Promise<string> {
    if (isBlank(lotId)) return "";
    const db = await source();
    const lot = await db.getFirstAsync<{ number: unknown; name: unknown }>("SELECT number, name FROM lots WHERE id = ? AND deleted_at IS NULL;", [String(lotId)]);
    if (!lot) return "";
    return [lot.number, lot.name].map((part) => String(part ?? "").trim()).filter((part) => part !== "").join(" - ");
  }

  async function computedFields(entity: SyncEntity, row: Row): Promise<CloudPayload> {
    switch (entity) {
      case "company_lot": {
        const pair = parseCompanyLotId(String(row.id ?? ""));
        return { companyLocalId: pair?.companyId ?? row.company_id, lotCatalogLocalId: pair?.lotCatalogId ?? row.lot_catalog_id };
      }
      case "meeting_attendee":
        return { companyName: isBlank(row.company_id) ? (row.name ?? "") : await liveCompanyName(row.company_id) };
      case "observation":
        return { lotLabel: await lotLabelForSync(row.lot_id), companyName: await liveCompanyName(row.company_id) };
      default:
        return {};
    }
  }

  const payloads = {
    /** The camelCase payload of the row (no id, creation time, server id or version). */
    async buildSyncPayload(entity: SyncEntity, row: Row): Promise<CloudPayload> {
      if (entity === "app_setting") return appSettingsToSyncData(row);
      if (isOprEntity(entity)) return buildOprSyncPayload(entity as OprSyncEntity, row);
      if (!isBusinessEntity(entity)) throw new Error(`Correspondance cloud indisponible pour l'entité ${entity}`);
      const computed = await computedFields(entity, row);
      const payload: CloudPayload = {};
      for (const mapping of CLOUD_FIELDS[entity]) payload[mapping.field] = mapping.send === "computed" ? computed[mapping.field] : sentValue(mapping, row);
      if (entity === "lot_catalog") payload.deletedAt = readFlag(row.is_active) ? null : nowIso();
      else if (hasDeletedAtColumn(entity)) payload.deletedAt = row.deleted_at ?? null;
      return payload;
    },

    /**
     * The mutation of a queued change, given the row `findSyncRow` found
     * (null when it no longer exists: a delete of the queued id, dated now).
     */
    async buildSyncMutation(change: QueuedChange, row: Row | null): Promise<SyncMutation> {
      if (!row) return { entity: change.entity, localId: change.entityId, op: "delete", updatedAt: nowIso() };
      const op = syncOperationForRow(change.entity, row, change.operation);
      const isLink = change.entity === "company_lot";
      const mutation: SyncMutation = {
        entity: change.entity,
        localId: isLink ? change.entityId : String(row.id),
        op,
        updatedAt: storedTimeIso(isLink ? row.created_at : row.updated_at),
      };
      const data = op === "upsert" ? await payloads.buildSyncPayload(change.entity, row) : deleteData(row);
      if (data) mutation.data = data;
      return mutation;
    },
  };
  return payloads;
}

export const cloudPayloads = boundRepository(makeCloudPayloads);
