// The log of requests that the fake cloud received, for tests to read. Secrets never enter
// it: the Authorization header keeps only its scheme, and body members that hold a password
// or a token read "[redacted]".
import { isObject, parseJson } from "./http.mjs";

const LIMIT = 2000;
const REDACTED = "[redacted]";
const SECRET_KEYS = new Set(["password", "refresh", "access", "token", "refresh_token", "access_token"]);

export class RequestLog {
  #entries = [];
  #seq = 0;

  /** Records a received request and gives its entry; `status` and `fault` are filled in later. */
  record(req, url, bytes) {
    const entry = {
      seq: ++this.#seq,
      at: new Date().toISOString(),
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: redactHeaders(req.headers),
      body: describeBody(req.headers["content-type"], bytes),
      status: null,
      fault: null,
    };
    this.#entries.push(entry);
    if (this.#entries.length > LIMIT) this.#entries.shift();
    return entry;
  }

  /** The entries, oldest first; only those of one path when `path` is given. */
  list(path = null) {
    return this.#entries.filter((e) => path === null || e.path === path);
  }

  clear() {
    this.#entries = [];
  }
}

function redactHeaders(headers) {
  const out = { ...headers };
  if (typeof out.authorization === "string") {
    const scheme = out.authorization.split(" ")[0];
    out.authorization = scheme && scheme !== out.authorization ? `${scheme} ${REDACTED}` : REDACTED;
  }
  if (out.cookie !== undefined) out.cookie = REDACTED;
  return out;
}

/** The body as the log shows it: null when empty, parsed JSON (secrets redacted), else its size. */
function describeBody(contentType, bytes) {
  if (!bytes || bytes.length === 0) return null;
  const parsed = mayBeJson(bytes) ? parseJson(bytes) : { error: "not JSON" };
  if (parsed.error === undefined) return redactValue(parsed.value);
  return { contentType: contentType ?? null, bytes: bytes.length };
}

const JSON_SPACE = new Set([0x20, 0x09, 0x0a, 0x0d]);
const DIGIT = (byte) => byte >= 0x30 && byte <= 0x39;

/**
 * False when the first bytes already rule JSON out (a multipart form starts with "--"), so that
 * an upload of several megabytes is not decoded as text only to fail to parse: a UTF-8 decode of
 * binary data takes hundreds of milliseconds per 4 MB.
 */
function mayBeJson(bytes) {
  let at = 0;
  while (at < bytes.length && JSON_SPACE.has(bytes[at])) at++;
  if (at === bytes.length) return true; // only spaces: let the parser say so
  const first = bytes[at];
  if (first === 0x2d) return DIGIT(bytes[at + 1] ?? 0); // "-" starts a number only before a digit
  return "{[\"tfn".includes(String.fromCharCode(first)) || DIGIT(first);
}

function redactValue(value) {
  if (Array.isArray(value)) return value.map(redactValue);
  if (!isObject(value)) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, v]) => [key, SECRET_KEYS.has(key) && v !== null ? REDACTED : redactValue(v)]),
  );
}
