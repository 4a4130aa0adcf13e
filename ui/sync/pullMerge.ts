// Applies pulled records to the account database: finds the local row a
// record stands for (or decides that it is new), refuses what must not come
// back, lets the newer side win, turns references into local ids (relinking
// lots and companies by label and name where ids do not match), keeps the
// local values the cloud does not know and writes the row. Writes that
// apply cloud data never call the mutation hook and never change updated_at
// beyond the pulled value, so applying them never queues a push. The one
// push a pull queues is a local deletion that wins over a later remote copy:
// it goes to the cloud again, dated after that copy (keepsLocalDeletion).
//
// `createPullMerge(db)` applies whole lists on a connection held for the
// pull (see withPullSession); `applyPulledRecord` applies one record.

import { getDb } from "../data/account/accountDb";
import type { DbAdapter, Row } from "../data/db/dbAdapter";
import { errorText } from "../data/db/errors";
import { withExclusiveDb } from "../data/db/serial";
import { nowIso, storedInstant } from "../data/db/ids";
import { deferredPhotoLinks, readDeferredPhotoLinkMap, writeDeferredPhotoLinkMap, type LinkMap } from "../data/sync/deferredPhotoLinks";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { pulledText, pulledTrimmed } from "./cloudFields";
import { PULL_RESPONSE_KEYS, pulledList, type CloudRecord, type PullResponse, type SyncEntity } from "./cloudRecords";
import { pullCheckpointsAllowed } from "./pullCheckpoints";
import { unsafePulledIdField } from "./pulledIds";
import { pulledLocalId, pulledRecordToRow } from "./pulledRows";
import {
  attendeeMeetingId,
  findMatchingAttendeeId,
  findMeetingCompanyByName,
  resolveLocalOrServerId,
  resolveObservationLotByLabel,
  rowExistsById,
} from "./pullRelinking";
import { PullStore, PulledRecordError, PulledRecordRefused, type CachedRow } from "./pullStore";
import { cloudVersionOf } from "./syncRows";
import { APP_SETTINGS_ID, SYNC_ENTITY_TABLES, companyLotId, isBlank, isBusinessEntity, isOprEntity, parseCompanyLotId, type BusinessEntity } from "./syncTables";
import { mergeOprRecord, resolveOprLocalId, type OprSyncEntity } from "./oprCloudRecords";

// ---- merge rule and preserved fields ---------------------------------------

/**
 * A time as an instant in ms; an empty or unreadable time is the earliest
 * instant (0). A time without a zone is UTC (see storedInstant).
 */
function instant(value: unknown): number {
  const ms = storedInstant(pulledText(value) ?? "");
  return Number.isFinite(ms) ? ms : 0;
}

/**
 * True when the record wins over the local row: its updatedAt is strictly
 * later, and it does not bring back a row deleted locally (equal times keep
 * the local row, so a record applied once is skipped when it comes again).
 */
export function isRemoteNewer(local: Row, record: CloudRecord): boolean {
  if (instant(local.updated_at) >= instant(record.updatedAt)) return false;
  return !keepsLocalDeletion(local, record);
}

/**
 * True when a later record that is not deleted meets a row deleted locally:
 * the deletion wins, so it must reach the cloud again dated after the
 * record, or the cloud and the other devices would keep the row for good.
 */
function keepsLocalDeletion(local: Row, record: CloudRecord): boolean {
  return !isBlank(local.deleted_at) && isBlank(pulledText(record.deletedAt)) && instant(local.updated_at) < instant(record.updatedAt);
}

type PreserveRule = "whenPullBringsNone" | "realAttendance";

/** Local columns that a newer pulled record does not blank out. */
export const PULL_PRESERVED_FIELDS: Partial<Record<SyncEntity, ReadonlyArray<readonly [string, PreserveRule]>>> = {
  project: [["cover_photo_uri", "whenPullBringsNone"]],
  lot: [["company_id", "whenPullBringsNone"]],
  observation: [
    ["lot_id", "whenPullBringsNone"],
    ["company_id", "whenPullBringsNone"],
    ["subcategory_id", "whenPullBringsNone"],
    ["carried_from_observation_id", "whenPullBringsNone"],
    ["marked_done_at_meeting_id", "whenPullBringsNone"],
  ],
  meeting_attendee: [
    ["attendance_status", "realAttendance"],
    ["company_id", "whenPullBringsNone"],
  ],
  photo: [
    ["observation_id", "whenPullBringsNone"],
    ["meeting_id", "whenPullBringsNone"],
  ],
  opr_media: [["local_uri", "whenPullBringsNone"]],
};

/** The column values with the preserved local values put back (see PULL_PRESERVED_FIELDS). */
export function preserveLocalFields(entity: SyncEntity, local: Row, values: Row): Row {
  const kept = { ...values };
  for (const [column, rule] of PULL_PRESERVED_FIELDS[entity] ?? []) {
    const localValue = local[column];
    if (isBlank(localValue)) continue;
    const pulled = kept[column];
    const keep = rule === "realAttendance" ? String(localValue).trim() !== "unspecified" && (isBlank(pulled) || String(pulled).trim() === "unspecified") : isBlank(pulled);
    if (keep) kept[column] = localValue;
  }
  return kept;
}

// ---- the merge ---------------------------------------------------------------

/** References to prefetch before a list is applied: record fields and the table they name. */
const REFERENCES: Partial<Record<BusinessEntity, ReadonlyArray<readonly [readonly string[], string]>>> = {
  company_lot: [[["companyLocalId"], "companies"]],
  company: [[["projectLocalId"], "projects"]],
  lot: [
    [["projectLocalId"], "projects"],
    [["companyLocalId"], "companies"],
  ],
  meeting: [[["projectLocalId"], "projects"]],
  meeting_attendee: [[["meetingLocalId", "meeting_local_id"], "meetings"]],
  observation: [
    [["projectLocalId"], "projects"],
    [["meetingLocalId", "markedDoneAtMeetingId"], "meetings"],
    [["carriedFromObservationId"], "observations"],
    [["lotLocalId"], "lots"],
    [["companyLocalId"], "companies"],
  ],
  photo: [
    [["projectLocalId"], "projects"],
    [["meetingLocalId"], "meetings"],
    [["observationServerId", "observationLocalId"], "observations"],
  ],
  report: [
    [["projectLocalId"], "projects"],
    [["meetingLocalId"], "meetings"],
  ],
};

export interface PullMerge {
  /**
   * Queues again, as deletions, the rows whose local deletion won over a
   * later record (see keepsLocalDeletion); the number queued.
   */
  queueKeptDeletions(): Promise<number>;
  /**
   * Applies the records of one list in order; `onApplied` is called with
   * the count after each record is done (skipped ones count). A record whose
   * values the database refuses is skipped with a warning. Throws when the
   * database fails otherwise (the records before stay applied).
   */
  applyList(entity: SyncEntity, records: readonly CloudRecord[], onApplied?: (count: number) => void): Promise<void>;
  /** Gives a lot to observations that still lack one, by the pulled labels; the number repaired. */
  repairObservationLotsAfterPull(records: readonly CloudRecord[]): Promise<number>;
  /** Links the photos whose observation has now arrived (see resolveDeferredPhotoLinks). */
  resolveDeferredPhotoLinks(): Promise<{ resolved: number; remaining: number }>;
}

/** The pull merge on `db`, a handle that the pull holds for itself (withPullSession). */
export function createPullMerge(db: DbAdapter): PullMerge {
  const store = new PullStore(db);
  let links: LinkMap | null = null;
  let linksChanged = false;
  /** The creation time of the rows a list inserts. */
  let listStartedAt = nowIso();
  /** The rows whose deletion won over a later record, to push again. */
  const keptDeletions = new Map<string, [SyncEntity, string]>();

  const changeLinks = (change: (map: LinkMap) => boolean) =>
    store.effect(() => {
      if (links && change(links)) linksChanged = true;
    });

  async function saveLinks(): Promise<void> {
    if (!links || !linksChanged) return;
    linksChanged = false;
    await writeDeferredPhotoLinkMap(db, links);
  }

  const tableOf = (entity: BusinessEntity) => SYNC_ENTITY_TABLES[entity];
  /** A trimmed reference turned into the local id it names (local id, else server id), else kept as given; null when blank. */
  const resolved = async (table: string, value: unknown) => {
    const text = pulledTrimmed(value);
    return text === null ? null : ((await resolveLocalOrServerId(store, table, text)) ?? text);
  };
  /** Clears an optional reference that is set but names no row of `table`, after its warning (the context gets the value under `contextKey`). */
  const clearMissing = async (values: Row, column: string, table: string, message: string, localId: string, contextKey: string) => {
    const value = values[column];
    if (value === null || (await rowExistsById(store, table, value as string))) return;
    store.log("warn", message, { localId, [contextKey]: value });
    values[column] = null;
  };
  /** Resolves the row's project and meeting references (local id, else server id, else as given). */
  const resolveParents = async (values: Row) => {
    values.project_id = await resolved("projects", values.project_id);
    values.meeting_id = await resolved("meetings", values.meeting_id);
  };

  /** The local row of an entity's local id, soft-deleted ones too (a link: by its pair; the settings: "default", else the oldest row). */
  async function findRow(entity: BusinessEntity, localId: string): Promise<CachedRow | null> {
    if (entity === "app_setting") {
      const rows = await store.allRows("app_settings");
      return rows.find((row) => row.id === APP_SETTINGS_ID) ?? rows[0] ?? null;
    }
    if (entity === "lot_catalog") await store.allRows("lot_catalog");
    return store.row(tableOf(entity), localId);
  }

  /** The local id the record stands for, or null (see the rules in order). */
  async function resolvePulledLocalId(entity: BusinessEntity, record: CloudRecord): Promise<string | null> {
    if (entity === "app_setting") return APP_SETTINGS_ID;
    const localId = pulledLocalId(record);
    if (entity === "company_lot") {
      if (localId !== "") return localId;
      const companyId = pulledTrimmed(record.companyLocalId);
      const lotCatalogId = pulledTrimmed(record.lotCatalogLocalId);
      if (companyId && lotCatalogId) return companyLotId(companyId, lotCatalogId);
    } else if (entity === "meeting_attendee") {
      const matched = await findMatchingAttendeeId(store, record);
      if (matched) return matched;
      if (localId !== "") return localId;
    } else if (entity === "lot_catalog") {
      const catalog = await store.allRows("lot_catalog");
      if (localId !== "" && catalog.some((row) => row.id === localId)) return localId;
      const code = pulledTrimmed(record.code);
      const byCode = code === null ? undefined : catalog.find((row) => row.code === code);
      if (byCode) return String(byCode.id);
      // An entry made on another device, known here by no id and no code, is created under its own local id.
      return (await localIdOfServerId(entity, record)) ?? (localId !== "" && code !== null ? localId : null);
    } else if (localId !== "") {
      return localId;
    }
    return localIdOfServerId(entity, record);
  }

  /** The local id of the row that holds the record's server id, or null. */
  async function localIdOfServerId(entity: BusinessEntity, record: CloudRecord): Promise<string | null> {
    const serverId = pulledTrimmed(record.id);
    if (serverId === null) return null;
    const rows = await store.rowsWith(tableOf(entity), "server_id", serverId);
    return rows.length > 0 ? String(rows[0].id) : null;
  }

  /** The column values to write with references resolved, or null when the record is skipped (after its line). */
  async function resolvePulledReferences(entity: BusinessEntity, record: CloudRecord, localId: string): Promise<Row | null> {
    const values = pulledRecordToRow(entity, record, localId);
    const warnSkip = (message: string, context: Record<string, unknown>) => {
      store.log("warn", message, context);
      return null;
    };
    switch (entity) {
      case "company_lot": {
        values.company_id = await resolved("companies", values.company_id);
        values.lot_catalog_id = await resolved("lot_catalog", values.lot_catalog_id);
        if (!(await rowExistsById(store, "companies", values.company_id as string)) || !(await rowExistsById(store, "lot_catalog", values.lot_catalog_id as string))) {
          return warnSkip("Pull company_lot ignoré : références absentes", { localId, companyId: values.company_id, lotCatalogId: values.lot_catalog_id });
        }
        return values;
      }
      case "company": {
        values.project_id = await resolved("projects", values.project_id);
        await clearMissing(values, "project_id", "projects", "Pull company : chantier parent absent, import sans rattachement", localId, "projectId");
        return values;
      }
      case "lot": {
        values.project_id = await resolved("projects", values.project_id);
        values.company_id = await resolved("companies", values.company_id);
        if (!(await rowExistsById(store, "projects", values.project_id as string))) return warnSkip("Pull lot ignoré : chantier parent absent", { localId, projectId: values.project_id });
        await clearMissing(values, "company_id", "companies", "Pull lot : entreprise absente, company_id annulé", localId, "companyId");
        return values;
      }
      case "meeting": {
        values.project_id = await resolved("projects", values.project_id);
        if (!(await rowExistsById(store, "projects", values.project_id as string))) return warnSkip("Pull meeting ignorée : chantier parent absent", { localId, projectId: values.project_id });
        if (isBlank(values.meeting_date)) values.meeting_date = pulledText(record.updatedAt) ?? nowIso();
        return values;
      }
      case "meeting_attendee": {
        const meetingId = attendeeMeetingId(record);
        if (!(await rowExistsById(store, "meetings", meetingId))) return warnSkip("Pull participant ignoré : réunion parente absente", { localId, meetingId });
        values.meeting_id = meetingId;
        values.company_id = await findMeetingCompanyByName(store, meetingId, record.companyName);
        return values;
      }
      case "observation":
        return resolveObservation(record, localId, values);
      case "photo":
        return resolvePhoto(record, localId, values);
      case "report": {
        await resolveParents(values);
        if (!(await rowExistsById(store, "projects", values.project_id as string))) return warnSkip("Pull rapport ignoré : chantier parent absent", { localId });
        if (!(await rowExistsById(store, "meetings", values.meeting_id as string))) return warnSkip("Pull rapport ignoré : réunion parente absente", { localId, meetingId: values.meeting_id });
        return values;
      }
      default:
        return values;
    }
  }

  async function resolveObservation(record: CloudRecord, localId: string, values: Row): Promise<Row | null> {
    await resolveParents(values);
    values.carried_from_observation_id = await resolveLocalOrServerId(store, "observations", pulledTrimmed(record.carriedFromObservationId));
    values.marked_done_at_meeting_id = await resolveLocalOrServerId(store, "meetings", pulledTrimmed(record.markedDoneAtMeetingId));
    if (!(await rowExistsById(store, "projects", values.project_id as string))) {
      store.log("warn", "Pull observation ignorée : chantier parent absent", { localId, projectId: values.project_id });
      return null;
    }
    await clearMissing(values, "meeting_id", "meetings", "Pull observation : réunion parente absente, rattachement annulé", localId, "meetingId");
    const lotId = pulledTrimmed(record.lotLocalId);
    if (lotId !== null && (await rowExistsById(store, "lots", lotId))) {
      values.lot_id = lotId;
      const companyId = pulledTrimmed(record.companyLocalId);
      if (companyId !== null && (await rowExistsById(store, "companies", companyId))) {
        values.company_id = companyId;
      } else {
        const lot = await store.row("lots", lotId);
        values.company_id = lot && (lot.deleted_at === null || lot.deleted_at === undefined) ? pulledTrimmed(lot.company_id) : null;
      }
    } else {
      const found = await resolveObservationLotByLabel(store, values.project_id as string, record.lotLabel, record.companyName);
      values.lot_id = found.lotId;
      values.company_id = found.companyId;
    }
    return values;
  }

  async function resolvePhoto(record: CloudRecord, localId: string, values: Row): Promise<Row | null> {
    await resolveParents(values);
    const observationReference = pulledTrimmed(record.observationServerId) ?? pulledTrimmed(record.observationLocalId);
    values.observation_id = (await resolveLocalOrServerId(store, "observations", observationReference)) ?? pulledTrimmed(record.observationLocalId);
    if (!(await rowExistsById(store, "projects", values.project_id as string))) {
      store.log("warn", "Pull photo ignorée : chantier parent absent", { localId });
      return null;
    }
    if (values.meeting_id !== null && !(await rowExistsById(store, "meetings", values.meeting_id as string))) values.meeting_id = null;
    if (observationReference !== null && !(await rowExistsById(store, "observations", values.observation_id as string))) {
      changeLinks((map) => {
        map[localId] = observationReference;
        return true;
      });
      values.observation_id = null;
      store.log("warn", "Pull photo: observation parente absente, rattachement différé", { localId, observationId: observationReference });
    } else if (values.observation_id !== null) {
      changeLinks((map) => Object.hasOwn(map, localId) && delete map[localId]);
    }
    return values;
  }

  /** Inserts the row of a record that has no local row (local-only columns get their starting values). */
  function insertPulledRow(entity: BusinessEntity, values: Row, now: string): void {
    // A link's creation time is the record's update time (it has no other).
    values.created_at = entity === "company_lot" ? (values.created_at ?? now) : now;
    switch (entity) {
      case "app_setting":
        Object.assign(values, { ai_provider: "openai", ai_base_url: null, ai_model: "gpt-4o-mini", ui_readability_mode: 0, pdf_header_logo_uri: null, updated_at: values.updated_at ?? now });
        break;
      case "project":
        values.name ??= "Chantier";
        values.cover_photo_uri = null;
        break;
      case "lot_catalog":
        values.updated_at ??= now;
        break;
      case "photo":
        values.local_uri = "";
        break;
      case "report":
        values.local_pdf_uri = "";
        values.local_docx_uri = "";
        break;
    }
    store.insert(tableOf(entity), values);
    if (pullCheckpointsAllowed()) store.checkpoint();
  }

  /** Writes the mapped columns of an existing row; never its id, creation time or local-only columns. */
  function updatePulledRow(entity: BusinessEntity, localId: string, values: Row): void {
    const { id: _id, created_at: _createdAt, ...columns } = values;
    let written: Row = columns;
    if (entity === "company_lot") written = { server_id: values.server_id, cloud_version: values.cloud_version };
    if (entity === "project") {
      // The name's default is for new rows: a record without one keeps the local name.
      if (written.name === null || written.name === undefined) delete written.name;
      written.cover_photo_uri = values.cover_photo_uri ?? null;
    }
    store.update(tableOf(entity), localId, written);
    if (pullCheckpointsAllowed()) store.checkpoint();
  }

  /** The whole algorithm for one record (its lines and writes are queued on the store). */
  async function applyOne(entity: SyncEntity, record: CloudRecord): Promise<void> {
    const unsafeField = unsafePulledIdField(entity, record);
    if (unsafeField) {
      store.log("warn", "Pull ignoré : identifiant non conforme", { entity, field: unsafeField, remoteId: pulledText(record.id) ?? null });
      return;
    }
    const opr = isOprEntity(entity) ? (entity as OprSyncEntity) : null;
    if (!opr && !isBusinessEntity(entity)) {
      store.log("warn", "Pull ignoré : entité sans correspondance locale", { entity, remoteId: pulledText(record.id) ?? null });
      return;
    }
    const localId = opr ? await resolveOprLocalId(store, opr, record) : await resolvePulledLocalId(entity as BusinessEntity, record);
    if (!localId) {
      store.log("warn", "Pull ignoré : impossible de résoudre localId", { entity, remoteId: pulledText(record.id) ?? null, remoteLocalId: pulledText(record.localId ?? record.local_id) ?? null });
      return;
    }
    store.setRecordLocalId(localId);
    try {
      if (opr) {
        await mergeOprRecord(store, opr, record, localId, (local, pulled) => {
          keepLocalDeletionOver(opr, localId, local, pulled);
          return isRemoteNewer(local, pulled);
        });
      } else {
        await mergeRecord(entity as BusinessEntity, record, localId);
      }
    } catch (error) {
      if (error instanceof PulledRecordError) throw error;
      const message = errorText(error);
      store.log("error", "Pull entité échoué (SQLite)", { entity, localId, message });
      await store.flush();
      throw new PulledRecordError(message);
    }
  }

  /**
   * When the local deletion of the row wins over `record` (keepsLocalDeletion),
   * dates it after the record (and never before now), so that the cloud takes
   * the deletion over it, and queues it again once the pull is applied.
   */
  function keepLocalDeletionOver(entity: SyncEntity, localId: string, local: Row, record: CloudRecord): void {
    if (!keepsLocalDeletion(local, record)) return;
    const stamp = new Date(Math.max(Date.now(), instant(record.updatedAt) + 1)).toISOString();
    store.update(SYNC_ENTITY_TABLES[entity], localId, { updated_at: stamp });
    store.effect(() => keptDeletions.set(`${entity}:${localId}`, [entity, localId]));
    store.log("info", "Pull : suppression locale maintenue, renvoyée au cloud", { entity, localId });
  }

  async function mergeRecord(entity: BusinessEntity, record: CloudRecord, localId: string): Promise<void> {
    if (await store.isTombstoned(entity, localId)) {
      store.log("info", "Pull ignoré : suppression définitive locale (tombstone)", { entity, localId });
      return;
    }
    if (entity === "company_lot" && !isBlank(pulledText(record.deletedAt))) {
      // A link's own time is its creation: a deletion dated before it (a link
      // made again here, or restored, after the deletion) leaves it in place.
      const link = parseCompanyLotId(localId) ? await findRow(entity, localId) : null;
      if (link && !isRemoteNewer({ ...link, updated_at: link.created_at }, record)) {
        store.log("info", "Pull ignoré : version locale prioritaire", { entity, localId });
        return;
      }
      if (link) store.delete("company_lots", localId);
      store.log("info", "Pull company_lot : lien supprimé", { localId });
      return;
    }
    const local = await findRow(entity, localId);
    if (local) {
      const serverId = pulledTrimmed(record.id);
      if (isBlank(local.server_id) && serverId !== null) {
        store.update(tableOf(entity), localId, { server_id: serverId, cloud_version: cloudVersionOf(record.version) });
        if (pullCheckpointsAllowed()) store.checkpoint();
        store.log("info", "server_id récupéré depuis le cloud", { entity, localId });
      }
      keepLocalDeletionOver(entity, localId, local, record);
      if (!isRemoteNewer(local, record)) {
        const projectId = pulledTrimmed(record.projectLocalId);
        if (entity === "observation" && isBlank(local.project_id) && (await rowExistsById(store, "projects", projectId))) {
          store.update("observations", localId, { project_id: projectId });
          store.log("info", "Pull observation : project_id vide réparé depuis le cloud", { localId, projectId });
        }
        store.log("info", "Pull ignoré : version locale prioritaire", { entity, localId });
        return;
      }
    } else if (isBlank(pulledText(record.deletedAt))) {
      store.log("info", "Pull : nouvelle entité depuis le cloud", { entity, localId });
    }
    const values = await resolvePulledReferences(entity, record, localId);
    if (!values) return;
    if (local) updatePulledRow(entity, localId, preserveLocalFields(entity, local, values));
    else insertPulledRow(entity, values, listStartedAt);
  }

  /** Reads, in a few statements, the rows that a list's records will look up. */
  async function prefetch(entity: SyncEntity, records: readonly CloudRecord[]): Promise<void> {
    if (!isBusinessEntity(entity) || records.length === 0) return;
    if (entity === "photo" && !links) links = await readDeferredPhotoLinkMap(db);
    const table = tableOf(entity);
    const texts = (fields: readonly string[]) => {
      const found: string[] = [];
      for (const record of records) {
        for (const field of fields) {
          const text = pulledTrimmed(record[field]);
          if (text !== null) found.push(text);
        }
      }
      return found;
    };
    if (entity === "company_lot") {
      await store.allRows("lot_catalog");
      await store.prefetchIds(table, records.map((r) => pulledLocalId(r) || companyLotId(pulledTrimmed(r.companyLocalId) ?? "", pulledTrimmed(r.lotCatalogLocalId) ?? "")));
    } else if (entity !== "app_setting" && entity !== "lot_catalog") {
      await store.prefetchIds(table, records.map(pulledLocalId));
    }
    await store.prefetchValues(table, "server_id", records.filter((r) => pulledLocalId(r) === "").map((r) => pulledTrimmed(r.id) ?? ""));
    for (const [fields, target] of REFERENCES[entity] ?? []) await store.prefetchReferences(target, texts(fields));
    if (entity === "meeting_attendee") {
      const meetingIds = texts(["meetingLocalId", "meeting_local_id"]);
      await store.prefetchValues("meeting_attendees", "meeting_id", meetingIds);
      const projectIds: string[] = [];
      for (const id of meetingIds) {
        const projectId = pulledTrimmed((await store.row("meetings", id))?.project_id);
        if (projectId) projectIds.push(projectId);
      }
      await store.prefetchValues("companies", "project_id", projectIds);
    }
  }

  /**
   * Runs `apply` for the items `count` ... and sends their writes. When the
   * database refuses the values of item i (its warning is logged), i is
   * skipped (`onRefused`) and the items after it, whose writes were dropped
   * with it, run again after `beforeRetry` (given the first of them).
   */
  async function applyEach(count: number, apply: (index: number) => Promise<void>, onRefused: (index: number) => void, beforeRetry?: (from: number) => Promise<void>): Promise<void> {
    let from = 0;
    for (;;) {
      try {
        for (let at = from; at < count; at++) await apply(at);
        await store.flush();
        return;
      } catch (error) {
        if (!(error instanceof PulledRecordRefused)) throw error;
        onRefused(error.index);
        from = error.index + 1;
        await beforeRetry?.(from);
      }
    }
  }

  return {
    async queueKeptDeletions() {
      await store.flush();
      await syncQueueRepository.using(db).queueAll([...keptDeletions.values()].map(([entity, entityId]) => ({ entity, entityId, operation: "delete" })));
      const count = keptDeletions.size;
      keptDeletions.clear();
      return count;
    },

    async applyList(entity, records, onApplied) {
      let applied = 0;
      const countApplied = () => onApplied?.(++applied);
      listStartedAt = nowIso();
      let failure: unknown = null;
      try {
        await prefetch(entity, records);
        await applyEach(
          records.length,
          async (at) => {
            store.beginRecord(entity, "", at);
            await applyOne(entity, records[at]);
            store.effect(countApplied);
            if (store.full) await store.flush();
          },
          countApplied,
          (from) => prefetch(entity, records.slice(from)),
        );
      } catch (error) {
        failure = error;
      }
      // The links of the records applied before a failure are kept too.
      try {
        await saveLinks();
      } catch (error) {
        failure ??= error;
      }
      if (failure) throw failure;
    },

    async repairObservationLotsAfterPull(records) {
      await store.flush();
      const lotless = await db.getAllAsync<{ id: unknown }>("SELECT id FROM observations WHERE lot_id IS NULL OR TRIM(lot_id) = '';");
      if (lotless.length === 0) return 0;
      const candidates = new Set(lotless.map((row) => String(row.id)));
      const repairedIds = new Set<string>();
      await applyEach(
        records.length,
        async (at) => {
          const record = records[at];
          const localId = pulledLocalId(record);
          const label = pulledTrimmed(record.lotLabel ?? record.lot_label);
          if (localId === "" || label === null || !candidates.has(localId)) return;
          store.beginRecord("observation", localId, at);
          const observation = await store.row("observations", localId);
          if (!observation || !isBlank(observation.lot_id)) return;
          const found = await resolveObservationLotByLabel(store, pulledTrimmed(observation.project_id), label, record.companyName ?? record.company_name);
          if (!found.lotId) return;
          store.update("observations", localId, { lot_id: found.lotId, company_id: found.companyId });
          repairedIds.add(localId);
        },
        (at) => repairedIds.delete(pulledLocalId(records[at])),
      );
      const repaired = repairedIds.size;
      if (repaired > 0) {
        store.log("info", "Réparation lot_id observations après pull", { repaired });
        await store.flush();
      }
      return repaired;
    },

    async resolveDeferredPhotoLinks() {
      await store.flush();
      await saveLinks();
      return deferredPhotoLinks.using(db).resolveDeferredPhotoLinks();
    },
  };
}

export interface PullResponseHooks {
  /** After each record (skipped ones count): the count so far and the total of all lists. */
  onApplied?(count: number, total: number): void;
  /** After each list, with its entity and its number of records. */
  onListDone?(entity: SyncEntity, count: number): void;
  /** After the last list, before the observation lots and the deferred photo links. */
  afterLists?(): Promise<void>;
}

/**
 * Applies a pull answer on `session` (held for the pull: withPullSession):
 * every list in the order of PULL_RESPONSE_KEYS, then the lots of the
 * pulled observations that still lack one, then the deferred photo links.
 * Throws as `applyList` does; the records before the failure stay applied.
 */
export async function mergePullResponse(session: DbAdapter, response: PullResponse | null, hooks: PullResponseHooks = {}): Promise<{ repairedLots: number; links: { resolved: number; remaining: number } }> {
  const merge = createPullMerge(session);
  const lists = PULL_RESPONSE_KEYS.map(([key, entity]) => [entity, pulledList(response, key)] as const);
  const total = lists.reduce((sum, [, records]) => sum + records.length, 0);
  let count = 0;
  for (const [entity, records] of lists) {
    await merge.applyList(entity, records, () => hooks.onApplied?.(++count, total));
    hooks.onListDone?.(entity, records.length);
  }
  await merge.queueKeptDeletions();
  await hooks.afterLists?.();
  const observations = lists.find(([entity]) => entity === "observation")![1];
  const repairedLots = observations.length > 0 ? await merge.repairObservationLotsAfterPull(observations) : 0;
  return { repairedLots, links: await merge.resolveDeferredPhotoLinks() };
}

/**
 * Applies one pulled record to `db` (the bound account's database by
 * default, held for the length of the call). Throws when the database
 * refuses it; a skipped record is no error.
 */
export async function applyPulledRecord(entity: SyncEntity, record: CloudRecord, db?: DbAdapter): Promise<void> {
  await withExclusiveDb(db ?? (await getDb()), async (session) => {
    const merge = createPullMerge(session);
    await merge.applyList(entity, [record]);
    await merge.queueKeptDeletions();
  });
}
