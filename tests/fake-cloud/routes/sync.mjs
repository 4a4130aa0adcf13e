// Synchronisation: the cloud's status for the account, push of mutations and pull of records,
// one store per organisation. Test controls (under /__control/sync/) seed and read records, set
// the server clock, queue push behaviours and change the status.
import { fail, isObject, json } from "../lib/http.mjs";
import { checkPullBody, checkPushBody, SYNC_ENTITIES } from "../lib/sync-schema.mjs";
import { OrganisationStore, PushBehaviours, SyncClock } from "../lib/sync-store.mjs";
import { badControl, controlRoute, withBody } from "./control.mjs";
import { addPullFileHints } from "./media.mjs";

const DEFAULT_STORAGE = { unlimited: false, quotaMb: 1024, usedMb: 0, remainingMb: 1024 };

function createState() {
  let serverIds = 0;
  return {
    clock: new SyncClock(),
    organisations: new Map(),
    behaviours: new PushBehaviours(),
    status: { forceRelogin: false, storage: { ...DEFAULT_STORAGE } },
    nextServerId: () => `srv-${++serverIds}`,
  };
}

function organisation(sync, organizationId) {
  let store = sync.organisations.get(organizationId);
  if (!store) sync.organisations.set(organizationId, (store = new OrganisationStore(sync.nextServerId)));
  return store;
}

/** The account's organisation store, or a 403 answer when the account has none. */
function accountStore(ctx) {
  const organizationId = ctx.account.organization_id;
  if (organizationId === null || organizationId === undefined) return { refused: fail(403, "NO_ORGANIZATION", "Compte sans organisation.") };
  return { store: organisation(ctx.state.modules.sync, organizationId) };
}

/** GET /api/sync/status -> {organizationId, forceRelogin, lastServerSync, storage}. */
function status(ctx) {
  const sync = ctx.state.modules.sync;
  const organizationId = ctx.account.organization_id ?? null;
  const store = organizationId === null ? null : sync.organisations.get(organizationId);
  return json(200, {
    organizationId,
    forceRelogin: sync.status.forceRelogin,
    lastServerSync: store?.lastSyncMs ? new Date(store.lastSyncMs).toISOString() : null,
    storage: sync.status.storage,
  });
}

function refusal(mutation, behaviour) {
  return {
    entity: mutation.entity,
    localId: mutation.localId,
    ...(behaviour.reasonCode ? { reason_code: behaviour.reasonCode } : {}),
    message: behaviour.message ?? "Mutation refusée.",
  };
}

/** POST /api/sync/push {mutations} (35 at most, else 413) -> {ack, errors}. */
function push(ctx) {
  const checked = checkPushBody(ctx.body);
  if (checked.status === 413) return fail(413, "PAYLOAD_TOO_LARGE", checked.message);
  if (checked.errors) return fail(400, "VALIDATION_ERROR", checked.message, { errors: checked.errors });
  const { store, refused } = accountStore(ctx);
  if (refused) return refused;
  const sync = ctx.state.modules.sync;
  const refuseAll = sync.behaviours.takeRefuseAll();
  if (refuseAll) {
    const errors = checked.mutations.map((m) => refusal(m, refuseAll));
    const message = refuseAll.message ?? "Synchronisation refusée par le serveur.";
    if ((refuseAll.status ?? 200) === 200) return json(200, { ack: [], errors, error: message });
    return fail(refuseAll.status, refuseAll.code ?? "PUSH_REFUSED", message, { errors, ack: [] });
  }
  const ack = [];
  const errors = [];
  for (const mutation of checked.mutations) {
    const behaviour = sync.behaviours.takeFor(mutation);
    if (behaviour?.kind === "refuse") {
      errors.push(refusal(mutation, behaviour));
      continue;
    }
    if (behaviour?.kind === "unanswered") continue;
    const record = store.applyMutation(mutation, sync.clock.now());
    ack.push({ entity: mutation.entity, localId: mutation.localId, serverId: behaviour?.kind === "blankServerId" ? "" : record.id, version: record.version });
  }
  store.lastSyncMs = sync.clock.now();
  return json(200, { ack, errors });
}

/** POST /api/sync/pull {} or {since} -> one list per entity key, and serverTime. */
function pull(ctx) {
  const checked = checkPullBody(ctx.body);
  if (checked.errors) return fail(400, "VALIDATION_ERROR", "Requête invalide.", { errors: checked.errors });
  const { store, refused } = accountStore(ctx);
  if (refused) return refused;
  const sync = ctx.state.modules.sync;
  const lists = store.pull(checked.since);
  addPullFileHints(ctx.state, ctx.account.organization_id, lists);
  const now = sync.clock.now();
  store.lastSyncMs = now;
  return json(200, { ...lists, serverTime: new Date(now).toISOString() });
}

// ---- test controls --------------------------------------------------------------------------

function controlOrganisation(ctx, organizationId = 1) {
  return Number.isSafeInteger(organizationId) ? organisation(ctx.state.modules.sync, organizationId) : null;
}

/** POST /__control/sync/records {organizationId?=1, entity, records: [fields]} -> {records} as they will be pulled. */
function seedRecords(ctx, { organizationId, entity, records }) {
  const store = controlOrganisation(ctx, organizationId);
  if (!store) return badControl("organizationId must be an integer");
  if (!SYNC_ENTITIES.includes(entity)) return badControl(`entity must be one of ${SYNC_ENTITIES.join(", ")}`);
  if (!Array.isArray(records) || !records.every(isObject)) return badControl("records must be a list of objects");
  const clock = ctx.state.modules.sync.clock;
  return json(201, { records: records.map((fields) => store.describe(store.seed(entity, fields, clock.now()))) });
}

/** GET /__control/sync/records?organizationId=1&entity=project -> {records} with their entity. */
function listRecords(ctx) {
  const params = ctx.url.searchParams;
  const store = controlOrganisation(ctx, params.has("organizationId") ? Number(params.get("organizationId")) : 1);
  if (!store) return badControl("organizationId must be an integer");
  return json(200, { records: store.list(params.get("entity")) });
}

/** POST /__control/sync/clock {now?: ISO or null, advanceMs?} -> {now}. */
function setClock(ctx, body) {
  const clock = ctx.state.modules.sync.clock;
  const problem = clock.set(body);
  return problem ? badControl(problem) : json(200, { now: new Date(clock.now()).toISOString() });
}

/** POST /__control/sync/push-behaviours {kind, entity?, localId?, times?, status?, code?, reasonCode?, message?} -> {behaviours}. */
function addBehaviour(ctx, request) {
  const behaviours = ctx.state.modules.sync.behaviours;
  const problem = behaviours.add(request);
  return problem ? badControl(problem) : json(201, { behaviours: behaviours.list() });
}

/** POST /__control/sync/status {forceRelogin?, storage?} -> the status settings. */
function setStatus(ctx, changes) {
  const settings = ctx.state.modules.sync.status;
  if (changes.forceRelogin !== undefined && typeof changes.forceRelogin !== "boolean") return badControl("forceRelogin must be a boolean");
  if (changes.storage !== undefined && !isObject(changes.storage)) return badControl("storage must be an object");
  if (changes.forceRelogin !== undefined) settings.forceRelogin = changes.forceRelogin;
  if (changes.storage !== undefined) settings.storage = { ...settings.storage, ...changes.storage };
  return json(200, settings);
}

export const syncModule = {
  name: "sync",
  createState,
  routes: [
    { method: "GET", path: "/api/sync/status", access: "bearer", body: "none", handler: status },
    { method: "POST", path: "/api/sync/push", access: "bearer", body: "json", handler: push },
    { method: "POST", path: "/api/sync/pull", access: "bearer", body: "json", handler: pull },
  ],
  controlRoutes: [
    controlRoute("POST", "/sync/records", withBody(seedRecords)),
    controlRoute("GET", "/sync/records", listRecords),
    controlRoute("POST", "/sync/clock", withBody(setClock)),
    controlRoute("POST", "/sync/push-behaviours", withBody(addBehaviour)),
    controlRoute("POST", "/sync/status", withBody(setStatus)),
  ],
};
