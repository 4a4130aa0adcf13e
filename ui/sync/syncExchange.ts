// The exchange of business data with the cloud: the queue reconciled with
// the rows, turned into mutations and pushed in batches of 35, the answers
// applied, and the remote changes pulled and merged.
//
// A queue entry is removed after a push only when it still holds the change
// that was sent (same created_at as when the batch was built): a user edit
// made while the request was in flight refreshes created_at, so the entry
// stays and the next run pushes the edit. Removals and acknowledgements are
// idempotent, so two overlapping runs do no harm.

import { getDb } from "../data/account/accountDb";
import type { DbAdapter, Row } from "../data/db/dbAdapter";
import { checkpointWal } from "../data/schema/schemaRepair";
import { asSyncEntity, sortMutationsByEntityOrder } from "../data/sync/syncEntities";
import { syncQueueRepository, type SyncQueueEntry } from "../data/sync/syncQueueRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { syncTombstonesRepository } from "../data/sync/syncTombstonesRepository";
import { cloudPayloads } from "./cloudPayloads";
import type { PullResponse, SyncEntity, SyncMutation, SyncPushAck, SyncPushError, SyncPushResponse } from "./cloudRecords";
import type { CloudSyncApi } from "./cloudSyncApi";
import { fileTransfer } from "./fileTransferHooks";
import { pullFileHintsOf } from "./mediaPlanner";
import { pullCheckpointsAllowed, resumePullCheckpoints, suspendPullCheckpoints } from "./pullCheckpoints";
import { mergePullResponse } from "./pullMerge";
import { withPullSession } from "./pullSession";
import { syncLog } from "./syncLog";
import { reportSyncProgress } from "./syncProgressTracker";
import { cloudVersionOf, syncRows } from "./syncRows";
import { SYNC_ENTITY_TABLES, hasServerId, isBlank } from "./syncTables";
import { SYNC_TIMINGS } from "./syncTimings";

/** What the exchange needs of the engine: the cloud requests and the change notification. */
export interface ExchangeContext {
  cloud: CloudSyncApi;
  notify(options?: { dataChanged?: boolean }): void;
  /**
   * The database that what the cloud sent is written to: the run's own
   * account's (raising when that account or its session has ended); the
   * bound account's when absent.
   */
  database?(): DbAdapter;
}

/** The text of the error raised when a pull answer carries no server time. */
export const PULL_WITHOUT_SERVER_TIME = "Réponse du cloud incomplète : heure du serveur absente, réception annulée.";

const key = (entity: unknown, localId: unknown) => `${String(entity)}:${String(localId ?? "")}`;

/** The queue's created_at of each entry when a batch was built, by "entity:id". */
type SentStamps = Map<string, string>;

/**
 * The database a step of the exchange reads and writes: the run's own
 * (raising when its account or session has ended), asked again before each
 * write; the bound account's outside a run.
 */
async function exchangeDatabase(ctx: ExchangeContext): Promise<DbAdapter> {
  return ctx.database?.() ?? (await getDb());
}

async function removeIfUnchanged(db: DbAdapter, entity: string, localId: string, stamp: string | undefined): Promise<boolean> {
  const before = await db.getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM sync_queue WHERE entity = ? AND entity_id = ?;", [entity, localId]);
  if (!before || Number(before.n) === 0) return false;
  if (stamp === undefined) await db.runAsync("DELETE FROM sync_queue WHERE entity = ? AND entity_id = ?;", [entity, localId]);
  else await db.runAsync("DELETE FROM sync_queue WHERE entity = ? AND entity_id = ? AND created_at = ?;", [entity, localId, stamp]);
  await checkpointWal(db);
  const after = await db.getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM sync_queue WHERE entity = ? AND entity_id = ?;", [entity, localId]);
  return Number(after?.n ?? 0) === 0;
}

const ROWS_PER_READ = 400;

/** The rows of the queued entries in `db`, read a few hundred at a time (soft-deleted ones too), by "entity:id". */
async function readQueuedRows(db: DbAdapter, entries: readonly SyncQueueEntry[]): Promise<Map<string, Row | null>> {
  const rows = new Map<string, Row | null>();
  const byEntity = new Map<SyncEntity, string[]>();
  for (const entry of entries) {
    if (entry.entity === "app_setting" || entry.entity === "company_lot") {
      rows.set(key(entry.entity, entry.entityId), await syncRows.using(db).findSyncRow(entry.entity, entry.entityId));
      continue;
    }
    byEntity.set(entry.entity, [...(byEntity.get(entry.entity) ?? []), entry.entityId]);
  }
  for (const [entity, ids] of byEntity) {
    for (let at = 0; at < ids.length; at += ROWS_PER_READ) {
      const slice = ids.slice(at, at + ROWS_PER_READ);
      const found = await db.getAllAsync<Row>(`SELECT * FROM ${SYNC_ENTITY_TABLES[entity]} WHERE id IN (${slice.map(() => "?").join(", ")});`, slice);
      for (const row of found) rows.set(key(entity, row.id), row);
    }
    for (const id of ids) if (!rows.has(key(entity, id))) rows.set(key(entity, id), null);
  }
  return rows;
}

export function isLocallyDeleted(row: Row, entity: SyncEntity): boolean {
  return !isBlank(row.deleted_at) || (entity === "lot_catalog" && Number(row.is_active) === 0);
}

/** True when a queued delete needs no push. */
export function isDeleteEntrySettled(row: Row | null, tombstoneServerId: string | null, entity: SyncEntity): boolean {
  if (row) return !hasServerId(row) || !isLocallyDeleted(row, entity);
  return isBlank(tombstoneServerId);
}

/** True when a queued upsert needs no push. */
export function isUpsertEntrySettled(row: Row | null, isUnsynced: boolean, afterSuccessfulPush: boolean): boolean {
  if (!row) return true;
  if (hasServerId(row) && !afterSuccessfulPush) return false;
  return !isUnsynced;
}

export interface ReconcileOptions {
  afterSuccessfulPush?: boolean;
  /** Entries changed after this time (the start of the run) are kept whatever the rules say. */
  keepChangedAfter?: string;
}

/** The delete entry's verdict, with the tombstone of its row read in `db`. */
async function isQueuedDeleteSettled(db: DbAdapter, entry: SyncQueueEntry, row: Row | null): Promise<boolean> {
  return isDeleteEntrySettled(row, await syncTombstonesRepository.using(db).getServerId(entry.entity, entry.entityId), entry.entity);
}

/**
 * Removes each queued entry that `settled` finds needing no push, in the
 * run's database, and logs `message` when any was; the number removed.
 */
async function removeSettledEntries(ctx: ExchangeContext, message: string, settled: (db: DbAdapter, entry: SyncQueueEntry, row: Row | null) => Promise<boolean>): Promise<number> {
  const db = await exchangeDatabase(ctx);
  const queue = syncQueueRepository.using(db);
  const entries = await queue.list();
  if (entries.length === 0) return 0;
  let removed = 0;
  const rows = await readQueuedRows(db, entries);
  for (const entry of entries) {
    if (!(await settled(db, entry, rows.get(key(entry.entity, entry.entityId)) ?? null))) continue;
    if (await removeIfUnchanged(await exchangeDatabase(ctx), entry.entity, entry.entityId, entry.createdAt)) removed++;
  }
  if (removed > 0) {
    syncLog.info(message, { removed, remaining: (await queue.list()).length });
    ctx.notify();
  }
  return removed;
}

/** Removes the entries that need no push; the number removed. */
export async function reconcileSyncQueue(ctx: ExchangeContext, options: ReconcileOptions = {}): Promise<number> {
  const db = await exchangeDatabase(ctx);
  const unsynced = new Set((await syncRows.using(db).listAllUnsynced()).map((row) => key(row.entity, row.id)));
  return removeSettledEntries(ctx, "File sync réconciliée", async (db, entry, row) => {
    if (entry.operation === "delete") return isQueuedDeleteSettled(db, entry, row);
    const changedDuringRun = options.keepChangedAfter !== undefined && entry.createdAt > options.keepChangedAfter;
    return isUpsertEntrySettled(row, unsynced.has(key(entry.entity, entry.entityId)), !!options.afterSuccessfulPush && !changedDuringRun);
  });
}

/** The lighter walk: settled deletes and upserts of rows that no longer exist. */
export async function pruneSyncedQueueEntries(ctx: ExchangeContext): Promise<number> {
  return removeSettledEntries(ctx, "File sync : entrées déjà synchronisées retirées", async (db, entry, row) => (entry.operation === "delete" ? isQueuedDeleteSettled(db, entry, row) : !row));
}

async function findRow(db: DbAdapter, table: string, id: unknown): Promise<Row | null> {
  if (isBlank(id)) return null;
  return db.getFirstAsync(`SELECT * FROM ${table} WHERE id = ?;`, [String(id)]);
}

/** Writes a project_id taken from a parent (no mutation reported) and logs `message`. */
async function repairProjectId(db: DbAdapter, table: "observations" | "reports" | "photos", row: Row, projectId: string, message: string): Promise<void> {
  await db.runAsync(`UPDATE ${table} SET project_id = ? WHERE id = ?;`, [projectId, String(row.id)]);
  row.project_id = projectId;
  syncLog.info(message, { localId: String(row.id), projectId });
}

async function meetingProjectId(db: DbAdapter, row: Row): Promise<string | null> {
  const meeting = await findRow(db, "meetings", row.meeting_id);
  return meeting && !isBlank(meeting.project_id) ? String(meeting.project_id) : null;
}

type EntryVerdict = "send" | "drop" | "skip";

/** Parent checks and repairs of one entry, with the run's database; may remember a meeting to inject. */
async function checkParents(ctx: ExchangeContext, entry: SyncQueueEntry, row: Row, meetingsToInject: Set<string>): Promise<EntryVerdict> {
  const db = await exchangeDatabase(ctx);
  const localId = entry.entityId;
  switch (entry.entity) {
    case "meeting_attendee": {
      if (isBlank(row.meeting_id)) {
        syncLog.warn("Entrée attendee ignorée : meeting parent manquant", { localId });
        return "drop";
      }
      const meeting = await findRow(db, "meetings", row.meeting_id);
      if (!meeting) {
        syncLog.warn("Entrée attendee ignorée : réunion parente introuvable localement", { localId, meetingId: String(row.meeting_id) });
        return "drop";
      }
      if (!hasServerId(meeting) && isBlank(meeting.deleted_at)) meetingsToInject.add(String(meeting.id));
      return "send";
    }
    case "observation": {
      if (isBlank(row.project_id)) {
        const projectId = await meetingProjectId(db, row);
        if (projectId) await repairProjectId(await exchangeDatabase(ctx), "observations", row, projectId, "Observation réparée : project_id repris depuis la réunion");
      }
      if (!isBlank(row.project_id)) return "send";
      if (hasServerId(row)) syncLog.warn("Entrée observation retirée : project_id manquant mais déjà sur le cloud", { localId });
      else syncLog.warn("Entrée observation ignorée : chantier parent manquant", { localId });
      return "drop";
    }
    case "report": {
      if (isBlank(row.project_id)) {
        const projectId = await meetingProjectId(db, row);
        if (projectId) await repairProjectId(await exchangeDatabase(ctx), "reports", row, projectId, "Rapport réparé : project_id repris depuis la réunion");
      }
      if (!isBlank(row.project_id) && !isBlank(row.meeting_id)) return "send";
      if (hasServerId(row)) syncLog.warn("Entrée rapport retirée : références parentes manquantes mais déjà sur le cloud", { localId });
      else syncLog.warn("Entrée rapport ignorée : chantier ou réunion parent manquant", { localId, projectId: row.project_id ?? null, meetingId: row.meeting_id ?? null });
      return "drop";
    }
    case "photo": {
      if (isBlank(row.project_id)) {
        const observation = await findRow(db, "observations", row.observation_id);
        const projectId = (await meetingProjectId(db, row)) ?? (observation && !isBlank(observation.project_id) ? String(observation.project_id) : null);
        if (projectId) await repairProjectId(await exchangeDatabase(ctx), "photos", row, projectId, "Photo réparée : project_id repris depuis la réunion/observation");
      }
      if (isBlank(row.project_id) && entry.operation !== "delete" && !hasServerId(row)) {
        syncLog.warn("Entrée photo ignorée : chantier parent manquant", { localId });
        return "drop";
      }
      return "send";
    }
    default:
      return "send";
  }
}

export interface BuiltMutations {
  mutations: SyncMutation[];
  /** The created_at of each sent entry when it was read. */
  stamps: SentStamps;
}

/** The queue of the run's database as mutations, parents first; drops the entries that can never be sent. */
export async function buildPushMutations(ctx: ExchangeContext): Promise<BuiltMutations> {
  const mutations: SyncMutation[] = [];
  const stamps: SentStamps = new Map();
  const meetingsToInject = new Set<string>();
  const db = await exchangeDatabase(ctx);
  const payloads = cloudPayloads.using(db);
  const entries = await syncQueueRepository.using(db).list();
  const rows = await readQueuedRows(db, entries);
  for (const entry of entries) {
    const row = rows.get(key(entry.entity, entry.entityId)) ?? null;
    if (!row) {
      if (entry.operation === "delete") {
        mutations.push(await payloads.buildSyncMutation(entry, null));
        stamps.set(key(entry.entity, entry.entityId), entry.createdAt);
      } else {
        await removeIfUnchanged(await exchangeDatabase(ctx), entry.entity, entry.entityId, entry.createdAt);
      }
      continue;
    }
    const verdict = await checkParents(ctx, entry, row, meetingsToInject);
    if (verdict === "drop") {
      await removeIfUnchanged(await exchangeDatabase(ctx), entry.entity, entry.entityId, entry.createdAt);
      continue;
    }
    const mutation = await payloads.buildSyncMutation(entry, row);
    mutations.push(mutation);
    stamps.set(key(mutation.entity, mutation.localId), entry.createdAt);
  }
  for (const meetingId of meetingsToInject) {
    if (mutations.some((m) => m.entity === "meeting" && m.localId === meetingId)) continue;
    const meeting = await syncRows.using(db).findSyncRow("meeting", meetingId);
    if (!meeting || !isBlank(meeting.deleted_at)) continue;
    mutations.push(await payloads.buildSyncMutation({ entity: "meeting", entityId: meetingId, operation: "upsert" }, meeting));
    syncLog.info("Réunion parente injectée dans le push pour un attendee", { meetingId });
  }
  return { mutations: sortMutationsByEntityOrder(mutations), stamps };
}

/** "entity:localId project=… updatedAt=…" for each mutation. */
export function describeMutationsForLog(mutations: readonly SyncMutation[]): string[] {
  return mutations.map((m) => {
    const project = String(m.data?.projectLocalId ?? m.data?.projectId ?? "").trim() || "-";
    return `${m.entity}:${m.localId} project=${project} updatedAt=${m.updatedAt}`;
  });
}

/** "n élément(s) refusé(s) : a 12345678, b 87654321 [CODE] (+2 autres)"; empty for no error. */
export function summarizeRejectedItems(errors: readonly SyncPushError[]): string {
  if (errors.length === 0) return "";
  const listed = errors.slice(0, 3).map((e) => `${e.entity ?? "?"} ${String(e.localId ?? "").slice(0, 8)}${e.reason_code ? ` [${e.reason_code}]` : ""}`);
  const more = errors.length > 3 ? ` (+${errors.length - 3} autres)` : "";
  return `${errors.length} élément(s) refusé(s) : ${listed.join(", ")}${more}`;
}

function nonEmptyList(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.length > 0;
}

/** One push request; a refusal that carries lists is read as an answer. */
export async function postPushBatch(ctx: ExchangeContext, mutations: SyncMutation[]): Promise<SyncPushResponse> {
  try {
    return (await ctx.cloud.push(mutations)) ?? {};
  } catch (error) {
    const failure = error as { message?: unknown; code?: unknown; ack?: unknown; errors?: unknown };
    const isApiError = typeof failure === "object" && failure !== null && typeof failure.message === "string" && typeof failure.code === "string";
    if (isApiError && (nonEmptyList(failure.ack) || nonEmptyList(failure.errors))) {
      return {
        ack: Array.isArray(failure.ack) ? (failure.ack as SyncPushResponse["ack"]) : [],
        errors: failure.errors as SyncPushError[],
        error: failure.message as string,
        message: failure.message as string,
        serverTime: new Date().toISOString(),
      };
    }
    throw error;
  }
}

/**
 * Records each acknowledged row's cloud identity and removes its entry when
 * unchanged since sent; one statement per table and one for the queue.
 */
export async function applyPushAcks(ctx: ExchangeContext, acks: SyncPushResponse["ack"], stamps: SentStamps = new Map()): Promise<void> {
  const identities = new Map<SyncEntity, unknown[][]>();
  const removals: Array<[string, string, string | undefined]> = [];
  for (const ack of acks ?? []) {
    const entity = asSyncEntity(ack?.entity);
    if (!entity || isBlank(ack.localId)) continue;
    const localId = String(ack.localId);
    removals.push([entity, localId, stamps.get(key(entity, localId))]);
    if (isBlank(ack.serverId)) {
      syncLog.info("Ack sans server_id : entrée retirée de la file", { entity, localId });
      continue;
    }
    identities.set(entity, [...(identities.get(entity) ?? []), [localId, String(ack.serverId), cloudVersionOf(ack.version)]]);
    syncLog.info("Entité confirmée côté cloud", { entity, localId, serverId: String(ack.serverId) });
  }
  if (removals.length === 0) return;
  const db = await exchangeDatabase(ctx);
  for (const [entity, values] of identities) {
    if (entity === "company_lot" || entity === "app_setting") {
      for (const [localId, serverId, version] of values) await syncRows.using(db).setEntityCloudMeta(entity, String(localId), String(serverId), version);
      continue;
    }
    const table = SYNC_ENTITY_TABLES[entity];
    await db.runAsync(
      `UPDATE ${table} SET server_id = v.column2, cloud_version = v.column3 FROM (VALUES ${values.map(() => "(?, ?, ?)").join(", ")}) AS v WHERE ${table}.id = v.column1;`,
      values.flat(),
    );
  }
  await removeSentEntries(db, removals);
  await settleRemovedLinkTombstones(db, acks ?? []);
  ctx.notify({ dataChanged: true });
}

/**
 * Acknowledged links that no longer exist here: once nothing is queued for
 * one (its delete was acknowledged), its tombstone is lifted, so that the
 * link can be made again here or arrive from another device; when a delete
 * is still queued (the link was removed while its upsert was in flight), the
 * tombstone takes the acknowledged server id so that the delete is pushed.
 */
async function settleRemovedLinkTombstones(db: DbAdapter, acks: NonNullable<SyncPushResponse["ack"]>): Promise<void> {
  const links = acks.filter((ack) => ack?.entity === "company_lot" && !isBlank(ack.localId));
  if (links.length === 0) return;
  const queued = new Set((await syncQueueRepository.using(db).list()).filter((entry) => entry.entity === "company_lot").map((entry) => entry.entityId));
  const tombstones = syncTombstonesRepository.using(db);
  for (const ack of links) {
    const localId = String(ack.localId);
    if (await syncRows.using(db).findSyncRow("company_lot", localId)) continue;
    if (!queued.has(localId)) await tombstones.remove("company_lot", localId);
    else if (!isBlank(ack.serverId)) await tombstones.add("company_lot", localId, String(ack.serverId));
  }
}

/** Deletes the queue entries of (entity, id) that still hold the sent change (any entry when no stamp is known); then one checkpoint, unless a push holds them back for its end. */
async function removeSentEntries(db: DbAdapter, removals: ReadonlyArray<readonly [string, string, string | undefined]>): Promise<void> {
  const stamped = removals.filter(([, , stamp]) => stamp !== undefined);
  const unstamped = removals.filter(([, , stamp]) => stamp === undefined);
  if (stamped.length > 0) {
    await db.runAsync(`DELETE FROM sync_queue WHERE (entity, entity_id, created_at) IN (VALUES ${stamped.map(() => "(?, ?, ?)").join(", ")});`, stamped.flat());
  }
  if (unstamped.length > 0) {
    await db.runAsync(`DELETE FROM sync_queue WHERE (entity, entity_id) IN (VALUES ${unstamped.map(() => "(?, ?)").join(", ")});`, unstamped.flatMap(([entity, id]) => [entity, id]));
  }
  if (pullCheckpointsAllowed()) await checkpointWal(db);
}

/** The text of a push whose answer acknowledges none of the changes sent (an empty or unreadable answer too). */
export const PUSH_WITHOUT_ACK = "Le cloud n'a confirmé aucune des modifications envoyées : elles restent en attente d'envoi.";

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/**
 * Reads one answer to `sent`; the number of changes left for a later push
 * (refused or unanswered). Raises the answer's text (else the first error's,
 * else a fixed one) when it acknowledges none of the changes sent: a refusal,
 * an empty or unreadable answer, or acknowledgements of other changes.
 */
export async function handlePushResponse(ctx: ExchangeContext, response: SyncPushResponse, batch: number, sent: readonly SyncMutation[], stamps?: SentStamps): Promise<number> {
  const acks = listOf<SyncPushAck>(response?.ack);
  const errors = listOf<SyncPushError>(response?.errors);
  await applyPushAcks(ctx, acks, stamps);
  const sentKeys = new Set(sent.map((m) => key(m.entity, m.localId)));
  const acked = acks.filter((a) => sentKeys.has(key(a?.entity, a?.localId))).length;
  const unanswered = await reportUnansweredMutations(sent, { ack: acks, errors }, await exchangeDatabase(ctx));
  const text = (typeof response?.error === "string" && response.error.trim()) || (typeof response?.message === "string" && response.message.trim()) || "";
  if (acked === 0) {
    const message = text || (typeof errors[0]?.message === "string" && errors[0].message.trim()) || (errors.length > 0 ? "Push refusé par le serveur" : PUSH_WITHOUT_ACK);
    syncLog.warn(errors.length > 0 || text !== "" ? "Push refusé par le serveur" : "Push sans accusé de réception du serveur", { batch, error: message, details: errors, unanswered });
    await syncStateRepository.using(await exchangeDatabase(ctx)).markSyncError(message);
    ctx.notify();
    throw new Error(message);
  }
  if (errors.length > 0 || unanswered > 0 || text !== "") {
    // `failed` counts the refusals (a text alone stands for one); the
    // changes left unanswered are counted apart, and both stay queued.
    const failed = errors.length > 0 ? errors.length : text !== "" ? 1 : 0;
    const summary = summarizeRejectedItems(errors) || text || `${unanswered} élément(s) sans réponse`;
    syncLog.warn("Push partiellement accepté", { batch, acked, failed, summary, details: errors, unanswered });
    ctx.notify();
    return failed + unanswered;
  }
  ctx.notify();
  return 0;
}

/**
 * Logs each change of the batch that the answer neither acknowledged nor
 * refused, and gives their number. Such a change stays queued and goes again
 * with the next push: a missing answer never settles it. Errors that name no
 * change make the count unknowable: 0, after a warning.
 */
export async function reportUnansweredMutations(batch: readonly SyncMutation[], response: SyncPushResponse, db: DbAdapter): Promise<number> {
  const errors = response.errors ?? [];
  if (errors.some((e) => !asSyncEntity(e?.entity) || isBlank(e?.localId))) {
    syncLog.warn("Push avec erreurs ambiguës : changements sans réponse non comptés", { errors });
    return 0;
  }
  const answered = new Set([...(response.ack ?? []), ...errors].map((item) => key(item?.entity, item?.localId)));
  let unanswered = 0;
  for (const mutation of batch) {
    if (answered.has(key(mutation.entity, mutation.localId))) continue;
    unanswered++;
    syncLog.warn("Push sans réponse serveur : changement conservé dans la file", { entity: mutation.entity, localId: mutation.localId, op: mutation.op });
    const row = mutation.op === "delete" ? null : await syncRows.using(db).findSyncRow(mutation.entity, mutation.localId);
    if (!row || hasServerId(row)) continue;
    const project = await findRow(db, "projects", row.project_id);
    if (mutation.entity !== "project" && !isBlank(row.project_id) && !hasServerId(project)) {
      syncLog.warn("Push sans ack : parent chantier pas encore sur le cloud", { entity: mutation.entity, localId: mutation.localId, projectId: row.project_id });
    }
    if (mutation.entity === "meeting_attendee" && !hasServerId(await findRow(db, "meetings", row.meeting_id))) {
      syncLog.warn("Push sans ack : réunion parente pas encore sur le cloud", { localId: mutation.localId, meetingId: row.meeting_id ?? null });
    }
  }
  return unanswered;
}

/** Pushes the queue in batches of 35; the number of refused items. A total refusal raises and stops the later batches. */
export async function pushQueuedMutations(ctx: ExchangeContext): Promise<number> {
  await reconcileSyncQueue(ctx);
  const { mutations, stamps } = await buildPushMutations(ctx);
  if (mutations.length === 0) {
    reportSyncProgress("push", 1, 1);
    const queue = syncQueueRepository.using(await exchangeDatabase(ctx));
    const queueSize = (await queue.list()).length;
    if (queueSize > 0) {
      await reconcileSyncQueue(ctx);
      await pruneSyncedQueueEntries(ctx);
      syncLog.warn("File sync non vide mais aucune mutation envoyable", { queueSize, afterReconcile: (await queue.list()).length });
    } else {
      syncLog.info("Aucune mutation métier à envoyer");
    }
    return 0;
  }
  const size = SYNC_TIMINGS.pushBatchSize;
  const batches = Math.ceil(mutations.length / size);
  syncLog.info("Envoi des mutations vers le cloud", { count: mutations.length, batches });
  let failures = 0;
  // Each batch's writes are committed as they come; the write-ahead log is
  // checkpointed once, after the last batch (or the failure), not after each,
  // on the run's own database (another account may be bound by then).
  const db = await exchangeDatabase(ctx);
  suspendPullCheckpoints();
  try {
    for (let batch = 1; batch <= batches; batch++) {
      const slice = mutations.slice((batch - 1) * size, batch * size);
      syncLog.info("Push lot", { batch, size: slice.length, mutations: describeMutationsForLog(slice) });
      const response = await postPushBatch(ctx, slice);
      failures += await handlePushResponse(ctx, response, batch, slice, stamps);
      reportSyncProgress("push", batch, batches);
    }
  } finally {
    await resumePullCheckpoints(db);
  }
  return failures;
}

export interface PullResult {
  serverTime: string;
  /** The media hints of the pull with the manifest they come from, for the file phase (null without a file transfer). */
  fileHints: unknown;
}

/** Pulls everything (`full`, or no last_pull_at) or the changes since last_pull_at, and merges them. */
export async function pullCloudChanges(ctx: ExchangeContext, options: { full?: boolean } = {}): Promise<PullResult> {
  const since = options.full ? null : await syncStateRepository.using(await exchangeDatabase(ctx)).getLastPullAt();
  syncLog.info("Réception des données cloud", { mode: since ? "incrémental" : "complet", since });
  const response: PullResponse | null = await ctx.cloud.pull(since);
  const serverTime = typeof response?.serverTime === "string" && response.serverTime.trim() !== "" ? response.serverTime : null;
  await withPullSession(async (session) => {
    const result = await mergePullResponse(session, response, {
      onApplied(count, total) {
        if (count === total || count % 50 === 0) reportSyncProgress("pull", count, total);
      },
      onListDone(entity, count) {
        syncLog.info("Pull entité terminé", { entity, count });
      },
      async afterLists() {
        if (!serverTime) throw new Error(PULL_WITHOUT_SERVER_TIME);
        await syncStateRepository.using(session).setLastPullAt(serverTime);
      },
    });
    if (result.links.resolved > 0) syncLog.info("Pull: rattachements photo différés appliqués", { resolved: result.links.resolved, remaining: result.links.remaining });
  }, ctx.database?.());
  if (!hasPulledRecords(response)) reportSyncProgress("pull", 1, 1);
  ctx.notify({ dataChanged: true });
  // The file states are the run's own account's: nothing is reconciled once it has ended.
  ctx.database?.();
  const fileHints = await fileTransfer().reconcilePull(pullFileHintsOf(response), serverTime!, ctx.cloud.fetchMediaManifest?.bind(ctx.cloud));
  return { serverTime: serverTime!, fileHints };
}

function hasPulledRecords(response: PullResponse | null): boolean {
  return Object.values(response ?? {}).some((value) => Array.isArray(value) && value.length > 0);
}
