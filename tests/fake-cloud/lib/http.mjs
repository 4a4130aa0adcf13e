// Small HTTP helpers of the fake cloud: reading bodies, answer records, error bodies.
//
// A handler never writes to the socket itself unless it has to (streaming): it returns an
// answer record { status, body, headers } and the server sends it. Errors are answer records
// too, with the body { code, message } that the desktop API client reads.

/** Largest request body accepted (media uploads are at most 8 MiB plus the form around them). */
export const MAX_BODY_BYTES = 16 * 1024 * 1024;

/** Returned by a handler that answered on `ctx.res` itself. */
export const ANSWERED = Symbol("answered");

/**
 * Reads the whole request body. Resolves with { bytes } or, past `limit` bytes, with
 * { tooLarge: true } after draining the rest; rejects only when the connection fails.
 */
export function readBody(req, limit = MAX_BODY_BYTES) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) tooLarge = true;
      else chunks.push(chunk);
    });
    req.on("end", () => resolve(tooLarge ? { tooLarge: true } : { bytes: Buffer.concat(chunks) }));
    req.on("error", reject);
  });
}

/** An answer record with a JSON body (null body: an empty answer). */
export function json(status, body, headers = {}) {
  return { status, body, headers };
}

/** An error answer record with the body { code, message } and optional extra members. */
export function fail(status, code, message, extra = {}) {
  return { status, body: { code, message, ...extra }, headers: {} };
}

/**
 * Sends an answer record: JSON for an object body, the text as-is for `rawBody`, nothing for a
 * null body. Does nothing when the response was already sent or the socket is gone.
 */
export function send(res, answer) {
  if (res.headersSent || res.destroyed) return;
  const headers = { ...answer.headers };
  let payload = "";
  if (typeof answer.rawBody === "string") {
    payload = answer.rawBody;
    if (!hasHeader(headers, "content-type")) headers["Content-Type"] = "text/plain; charset=utf-8";
  } else if (answer.body !== null && answer.body !== undefined) {
    payload = JSON.stringify(answer.body);
    headers["Content-Type"] = "application/json; charset=utf-8";
  }
  headers["Content-Length"] = Buffer.byteLength(payload);
  res.writeHead(answer.status, headers);
  res.end(payload);
}

/** True when `headers` (a plain record) has `name`, whatever its case. */
function hasHeader(headers, name) {
  return Object.keys(headers).some((key) => key.toLowerCase() === name);
}

/** True when the request's Content-Type is JSON (parameters such as charset allowed). */
export function isJsonContentType(req) {
  const type = req.headers["content-type"];
  return typeof type === "string" && type.split(";")[0].trim().toLowerCase() === "application/json";
}

/** Parses bytes as JSON; gives { value } or { error } with the parser's message. */
export function parseJson(bytes) {
  try {
    return { value: JSON.parse(bytes.toString("utf8")) };
  } catch (error) {
    return { error: error.message };
  }
}

/** True for a plain JSON object (not an array, not null). */
export function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
