// Injected faults. A fault waits in a queue until requests match it: each matching request
// uses up one of its `times`. The first matching fault in the queue wins.
//
// Kinds:
//   status  answer `status` with `body` (default { code, message } for that status) or `rawBody`
//   delay   wait `delayMs`, then handle the request normally
//   late    handle the request at once (its effects happen), then hold the answer `delayMs`
//   drop    destroy the connection without answering
//   stall   send the status line and headers (`status`, default 200), then never send the body
//   hang    never answer at all
// Every other kind may carry `delayMs`, waited before the fault acts.
import { isObject } from "./http.mjs";

const KINDS = ["status", "delay", "late", "drop", "stall", "hang"];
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
  add(request) {
    const problem = checkFault(request);
    if (problem) return { error: problem };
    const fault = {
      id: this.#nextId++,
      kind: request.kind,
      method: request.method ? request.method.toUpperCase() : null,
      path: request.path ?? null,
      remaining: request.times ?? 1,
      status: request.status ?? (request.kind === "stall" ? 200 : null),
      headers: request.headers ?? {},
      delayMs: request.delayMs ?? 0,
    };
    if (request.kind === "status") {
      if (typeof request.rawBody === "string") fault.rawBody = request.rawBody;
      else fault.body = request.body === undefined ? defaultFaultBody(request.status) : request.body;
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

/** Checks a fault request; gives a problem text or null. */
function checkFault(request) {
  if (!isObject(request)) return "fault must be an object";
  if (!KINDS.includes(request.kind)) return `kind must be one of ${KINDS.join(", ")}`;
  if (request.path !== undefined && (typeof request.path !== "string" || !request.path.startsWith("/"))) return "path must start with /";
  if (request.method !== undefined && typeof request.method !== "string") return "method must be a text";
  if (request.times !== undefined && !(Number.isSafeInteger(request.times) && request.times > 0)) return "times must be a positive integer";
  if (request.delayMs !== undefined && !(Number.isFinite(request.delayMs) && request.delayMs >= 0 && request.delayMs <= MAX_DELAY_MS)) {
    return `delayMs must be between 0 and ${MAX_DELAY_MS}`;
  }
  if ((request.kind === "delay" || request.kind === "late") && !(request.delayMs > 0)) return `a ${request.kind} fault needs delayMs`;
  const needsStatus = request.kind === "status";
  if ((needsStatus || request.status !== undefined) && !(Number.isSafeInteger(request.status) && request.status >= 200 && request.status <= 599)) {
    return "status must be an HTTP status between 200 and 599";
  }
  if (request.rawBody !== undefined && typeof request.rawBody !== "string") return "rawBody must be a text";
  if (request.headers !== undefined) {
    if (!isObject(request.headers) || !Object.values(request.headers).every((v) => typeof v === "string")) {
      return "headers must map names to texts";
    }
  }
  return null;
}
