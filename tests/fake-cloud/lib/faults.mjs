// Injected faults. A fault waits in a queue until requests match it: each matching request
// uses up one of its `times`. The first matching fault in the queue wins.
//
// Kinds:
//   status  answer `status` with `body` (default { code, message } for that status) or `rawBody`
//   delay   wait `delayMs`, then handle the request normally
//   drop    destroy the connection without answering
//   stall   send the status line and headers (`status`, default 200), then never send the body
//   hang    never answer at all
// Every kind may carry `delayMs`, waited before the fault acts.
import { isObject } from "./http.mjs";

const KINDS = ["status", "delay", "drop", "stall", "hang"];
const MAX_DELAY_MS = 10 * 60 * 1000;

const DEFAULT_CODES = {
  400: "BAD_REQUEST",
  401: "UNAUTHORIZED",
  403: "FORBIDDEN",
  404: "NOT_FOUND",
  409: "CONFLICT",
  413: "PAYLOAD_TOO_LARGE",
  429: "RATE_LIMITED",
  500: "INTERNAL_ERROR",
  502: "BAD_GATEWAY",
  503: "SERVICE_UNAVAILABLE",
};

/** The body of a status fault given none: { code, message } for that status. */
export function defaultFaultBody(status) {
  return { code: DEFAULT_CODES[status] ?? `HTTP_${status}`, message: `Panne simulée (${status}).` };
}

export class FaultQueue {
  #faults = [];
  #nextId = 1;

  /**
   * Adds a fault from { kind, path?, method?, times?, status?, body?, rawBody?, headers?, delayMs? }.
   * `path` is an exact path, or a prefix when it ends with "*". Gives { fault } or { error }.
   */
  add(spec) {
    const problem = checkSpec(spec);
    if (problem) return { error: problem };
    const fault = {
      id: this.#nextId++,
      kind: spec.kind,
      method: spec.method ? spec.method.toUpperCase() : null,
      path: spec.path ?? null,
      remaining: spec.times ?? 1,
      status: spec.status ?? (spec.kind === "stall" ? 200 : null),
      headers: spec.headers ?? {},
      delayMs: spec.delayMs ?? 0,
    };
    if (spec.kind === "status") {
      if (typeof spec.rawBody === "string") fault.rawBody = spec.rawBody;
      else fault.body = spec.body === undefined ? defaultFaultBody(spec.status) : spec.body;
    }
    this.#faults.push(fault);
    return { fault };
  }

  /** Takes one use of the first fault matching the request, or gives null. */
  take(method, path) {
    const index = this.#faults.findIndex((f) => matches(f, method, path));
    if (index < 0) return null;
    const fault = this.#faults[index];
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.#faults.splice(index, 1);
    return fault;
  }

  /** The faults still waiting. */
  list() {
    return this.#faults.map((f) => ({ ...f }));
  }

  clear() {
    this.#faults = [];
  }
}

function matches(fault, method, path) {
  if (fault.method && fault.method !== method) return false;
  if (fault.path === null) return true;
  return fault.path.endsWith("*") ? path.startsWith(fault.path.slice(0, -1)) : path === fault.path;
}

/** Checks a fault spec; gives a problem text or null. */
function checkSpec(spec) {
  if (!isObject(spec)) return "fault must be an object";
  if (!KINDS.includes(spec.kind)) return `kind must be one of ${KINDS.join(", ")}`;
  if (spec.path !== undefined && (typeof spec.path !== "string" || !spec.path.startsWith("/"))) return "path must start with /";
  if (spec.method !== undefined && typeof spec.method !== "string") return "method must be a text";
  if (spec.times !== undefined && !(Number.isSafeInteger(spec.times) && spec.times > 0)) return "times must be a positive integer";
  if (spec.delayMs !== undefined && !(Number.isFinite(spec.delayMs) && spec.delayMs >= 0 && spec.delayMs <= MAX_DELAY_MS)) {
    return `delayMs must be between 0 and ${MAX_DELAY_MS}`;
  }
  if (spec.kind === "delay" && !(spec.delayMs > 0)) return "a delay fault needs delayMs";
  const needsStatus = spec.kind === "status";
  if ((needsStatus || spec.status !== undefined) && !(Number.isSafeInteger(spec.status) && spec.status >= 200 && spec.status <= 599)) {
    return "status must be an HTTP status between 200 and 599";
  }
  if (spec.rawBody !== undefined && typeof spec.rawBody !== "string") return "rawBody must be a text";
  if (spec.headers !== undefined) {
    if (!isObject(spec.headers) || !Object.values(spec.headers).every((v) => typeof v === "string")) {
      return "headers must map names to texts";
    }
  }
  return null;
}
