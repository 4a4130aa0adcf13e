// Test-only controls under /__control/, a path that no client of the program uses. They are
// never logged and never hit by injected faults. Bodies are JSON; answers are JSON; a bad
// control body gives 400 BAD_CONTROL (409 for an e-mail or id already seeded).
import { authUser } from "../lib/accounts.mjs";
import { fail, isObject, json, parseJson } from "../lib/http.mjs";
import { PUBLIC_SOURCES } from "./public.mjs";

const TTL_NAMES = ["accessTtlMs", "refreshTtlMs"];

/** The control body as an object ({} when empty), or a 400 answer record in `error`. */
function controlBody(ctx) {
  if (ctx.bytes.length === 0) return { value: {} };
  const parsed = parseJson(ctx.bytes);
  if (parsed.error !== undefined) return { error: badControl(`body is not JSON: ${parsed.error}`) };
  if (!isObject(parsed.value)) return { error: badControl("body must be a JSON object") };
  return { value: parsed.value };
}

export function badControl(message, status = 400) {
  return fail(status, "BAD_CONTROL", message);
}

/** Wraps a handler that takes the parsed control body. */
export function withBody(handler) {
  return (ctx) => {
    const body = controlBody(ctx);
    return body.error ?? handler(ctx, body.value);
  };
}

function reset(ctx) {
  ctx.control.reset();
  return json(200, { ok: true });
}

function seedAccount(ctx, seed) {
  const result = ctx.state.accounts.add(seed);
  if (result.error) return badControl(result.error, result.conflict ? 409 : 400);
  return json(201, { account: describeAccount(ctx, result.account) });
}

function listAccounts(ctx) {
  return json(200, { accounts: ctx.state.accounts.list().map((a) => describeAccount(ctx, a)) });
}

function describeAccount(ctx, account) {
  return {
    ...authUser(account),
    deletion: account.deletion,
    verification_mails_sent: account.verificationMailsSent,
    sessions: ctx.state.tokens.sessions().filter((s) => s.userId === account.id).length,
  };
}

function addFault(ctx, request) {
  const result = ctx.state.faults.add(request);
  return result.error ? badControl(result.error) : json(201, { fault: result.fault });
}

function listFaults(ctx) {
  return json(200, { faults: ctx.state.faults.list() });
}

function clearFaults(ctx) {
  ctx.state.faults.clear();
  return json(200, { ok: true });
}

function listRequests(ctx) {
  return json(200, { requests: ctx.state.log.list(ctx.url.searchParams.get("path")) });
}

function clearRequests(ctx) {
  ctx.state.log.clear();
  return json(200, { ok: true });
}

function setConfig(ctx, changes) {
  for (const [name, value] of Object.entries(changes)) {
    if (!TTL_NAMES.includes(name)) return badControl(`unknown setting ${name}`);
    if (!(Number.isSafeInteger(value) && value > 0)) return badControl(`${name} must be a positive integer`);
  }
  Object.assign(ctx.state.config, changes);
  return json(200, { config: ctx.state.config });
}

function expireAccess(ctx) {
  return json(200, { expired: ctx.state.tokens.expireAllAccess() });
}

function endSessions(ctx, { email }) {
  if (email === undefined) return json(200, { ended: ctx.state.tokens.endSessions() });
  const account = typeof email === "string" ? ctx.state.accounts.findByEmail(email) : null;
  if (!account) return badControl(`no account ${email}`, 404);
  return json(200, { ended: ctx.state.tokens.endSessions(account.id) });
}

function setPublic(ctx, bodies) {
  for (const [name, value] of Object.entries(bodies)) {
    if (!PUBLIC_SOURCES.includes(name)) return badControl(`unknown source ${name}; one of ${PUBLIC_SOURCES.join(", ")}`);
    if (value !== null && !isObject(value)) return badControl(`${name} must be a JSON object or null`);
  }
  Object.assign(ctx.state.modules.public, bodies);
  return json(200, { public: ctx.state.modules.public });
}

/** A control route: `path` below /__control. */
export const controlRoute = (method, path, handler) => ({ method, path: `/__control${path}`, access: "control", body: "raw", handler });
const route = controlRoute;

export const controlModule = {
  name: "control",
  routes: [
    route("POST", "/reset", reset),
    route("POST", "/accounts", withBody(seedAccount)),
    route("GET", "/accounts", listAccounts),
    route("POST", "/faults", withBody(addFault)),
    route("GET", "/faults", listFaults),
    route("DELETE", "/faults", clearFaults),
    route("GET", "/requests", listRequests),
    route("DELETE", "/requests", clearRequests),
    route("POST", "/config", withBody(setConfig)),
    route("POST", "/tokens/expire-access", expireAccess),
    route("POST", "/tokens/end-sessions", withBody(endSessions)),
    route("PUT", "/public", withBody(setPublic)),
  ],
};
