// The synchronised records of the fake cloud: one store per organisation, a server clock that
// tests can set, and the push behaviours that tests queue to make the service refuse, forget
// or half-acknowledge mutations.
import { PULL_KEYS, SYNC_ENTITIES } from "./sync-schema.mjs";

const IDENTITY_FIELDS = new Set(["id", "localId", "version", "updatedAt", "deletedAt", "createdAt"]);

/**
 * The server clock: real time shifted by an offset, or a fixed time; every reading is at least
 * 1 ms after the previous one, so that no two changes share a time and `since` never misses one.
 */
export class SyncClock {
  #offsetMs = 0;
  #fixedMs = null;
  #lastMs = 0;

  now() {
    const base = this.#fixedMs ?? Date.now() + this.#offsetMs;
    this.#lastMs = Math.max(base, this.#lastMs + 1);
    return this.#lastMs;
  }

  /** { now?: ISO text (fixes the clock) or null (back to real time), advanceMs?: number }. Gives a problem text or null. */
  set({ now, advanceMs }) {
    if (now !== undefined && now !== null && !(typeof now === "string" && Number.isFinite(Date.parse(now)))) return "now must be an ISO-8601 time or null";
    if (advanceMs !== undefined && !Number.isFinite(advanceMs)) return "advanceMs must be a number";
    if (now === null) this.#fixedMs = null;
    else if (now !== undefined) this.#fixedMs = Date.parse(now);
    if (advanceMs !== undefined) {
      if (this.#fixedMs !== null) this.#fixedMs += advanceMs;
      else this.#offsetMs += advanceMs;
    }
    return null;
  }
}

/** The records of one organisation, keyed by entity and the local id of the device that made them. */
export class OrganisationStore {
  #records = new Map();
  #nextServerId;
  lastSyncMs = null;

  constructor(nextServerId) {
    this.#nextServerId = nextServerId;
  }

  get(entity, localId) {
    return this.#records.get(`${entity}\u0000${localId}`) ?? null;
  }

  /** Applies one checked mutation at `nowMs` (a later updatedAt wins; an older one changes nothing). Gives the stored record. */
  applyMutation(mutation, nowMs) {
    const existing = this.get(mutation.entity, mutation.localId);
    if (existing && Date.parse(existing.updatedAt) > Date.parse(mutation.updatedAt)) return existing;
    const record = existing ?? this.#create(mutation.entity, mutation.localId);
    if (mutation.op === "delete") {
      record.deletedAt = mutation.updatedAt;
      if (mutation.entity === "lot_catalog") record.data.isActive = false;
    } else {
      record.data = { ...mutation.data };
      record.deletedAt = typeof mutation.data.deletedAt === "string" ? mutation.data.deletedAt : null;
      delete record.data.deletedAt;
    }
    record.updatedAt = mutation.updatedAt;
    record.version += existing ? 1 : 0;
    record.changedMs = nowMs;
    return record;
  }

  /** Stores a record given by a test as the cloud would send it (any fields, hostile ones too). */
  seed(entity, fields, nowMs) {
    const localId = fields.localId ?? fields.local_id ?? null;
    const record = (localId !== null && this.get(entity, String(localId))) || this.#create(entity, localId);
    record.id = fields.id !== undefined ? fields.id : record.id;
    record.version = fields.version ?? record.version;
    record.updatedAt = fields.updatedAt !== undefined ? fields.updatedAt : new Date(nowMs).toISOString();
    record.deletedAt = fields.deletedAt ?? null;
    record.createdAt = fields.createdAt;
    record.data = Object.fromEntries(Object.entries(fields).filter(([key]) => !IDENTITY_FIELDS.has(key)));
    record.changedMs = nowMs;
    return record;
  }

  /** The pull answer's lists: every record changed after `sinceMs` (everything when null), as the cloud sends it. */
  pull(sinceMs) {
    const lists = Object.fromEntries(SYNC_ENTITIES.map((entity) => [PULL_KEYS[entity], []]));
    const changed = [...this.#records.values()].filter((r) => sinceMs === null || r.changedMs > sinceMs).sort((a, b) => a.changedMs - b.changedMs);
    for (const record of changed) lists[PULL_KEYS[record.entity]].push(this.describe(record));
    return lists;
  }

  /** A record in the pulled format: identity, times and payload fields; a photo also names its observation's server id. */
  describe(record) {
    const out = { id: record.id, version: record.version, updatedAt: record.updatedAt, deletedAt: record.deletedAt };
    if (record.localId !== null) out.localId = record.localId;
    if (record.createdAt !== undefined) out.createdAt = record.createdAt;
    Object.assign(out, record.data);
    if (record.entity === "photo" && typeof record.data.observationLocalId === "string" && out.observationServerId === undefined) {
      const observation = this.get("observation", record.data.observationLocalId);
      if (observation) out.observationServerId = observation.id;
    }
    return out;
  }

  /** Every record of one entity (or of all), in the pulled format. */
  list(entity) {
    return [...this.#records.values()].filter((r) => !entity || r.entity === entity).map((r) => ({ entity: r.entity, ...this.describe(r) }));
  }

  #create(entity, localId) {
    const record = { entity, localId, id: this.#nextServerId(), version: 1, updatedAt: null, deletedAt: null, data: {}, changedMs: 0 };
    this.#records.set(`${entity}\u0000${localId ?? record.id}`, record);
    return record;
  }
}

const BEHAVIOUR_KINDS = ["refuse", "refuseAll", "unanswered", "blankServerId"];

/**
 * Push behaviours queued by tests. Each is { kind, entity?, localId?, times?=1, ... }:
 *   refuse         the matching mutations get an error { entity, localId, reason_code, message } and are not stored
 *   unanswered     the matching mutations get neither an ack nor an error (and are not stored)
 *   blankServerId  the matching mutations are stored but acknowledged with serverId ""
 *   refuseAll      the whole request is refused: with `status` 200 (default) as { ack: [], errors, error },
 *                  with 4xx/5xx as an error body { code, message, errors, ack: [] }
 * `times` counts matching mutations (requests for refuseAll).
 */
export class PushBehaviours {
  #queue = [];

  add(request) {
    if (typeof request !== "object" || request === null) return "behaviour must be an object";
    if (!BEHAVIOUR_KINDS.includes(request.kind)) return `kind must be one of ${BEHAVIOUR_KINDS.join(", ")}`;
    if (request.times !== undefined && !(Number.isSafeInteger(request.times) && request.times > 0)) return "times must be a positive integer";
    if (request.status !== undefined && !(Number.isSafeInteger(request.status) && (request.status === 200 || (request.status >= 400 && request.status <= 599)))) {
      return "status must be 200 or an error status";
    }
    this.#queue.push({ ...request, remaining: request.times ?? 1 });
    return null;
  }

  list() {
    return this.#queue.map((b) => ({ ...b }));
  }

  /** Takes one use of the first refuseAll behaviour, or gives null. */
  takeRefuseAll() {
    return this.#take((b) => b.kind === "refuseAll");
  }

  /** Takes one use of the first behaviour matching this mutation, or gives null. */
  takeFor(mutation) {
    return this.#take((b) => b.kind !== "refuseAll" && (b.entity === undefined || b.entity === mutation.entity) && (b.localId === undefined || b.localId === mutation.localId));
  }

  #take(matches) {
    const index = this.#queue.findIndex(matches);
    if (index < 0) return null;
    const behaviour = this.#queue[index];
    behaviour.remaining -= 1;
    if (behaviour.remaining <= 0) this.#queue.splice(index, 1);
    return behaviour;
  }
}
