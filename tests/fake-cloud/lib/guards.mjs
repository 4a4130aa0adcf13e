// Checks of the headers and body of a request against its route, before the handler runs.
// Each check gives null when the request passes, else the 4xx answer record to send, so that
// a client that sends the wrong headers or body sees it fail in its tests.
import { fail, isJsonContentType, isObject, parseJson } from "./http.mjs";

const PLATFORM = "desktop";

/**
 * Access levels:
 *   plain   no "Authorization", no "X-Client-Platform", "Accept" naming application/json
 *           (health, version, update sources)
 *   client  "X-Client-Platform: desktop" and no "Authorization" (login, refresh, resend)
 *   bearer  "X-Client-Platform: desktop" and "Authorization: Bearer <live access token>";
 *           sets ctx.account and ctx.sessionId
 *   token   "Authorization: Bearer <live access token>" alone (the media upload, whose only
 *           headers are the token and its idempotency key); sets ctx.account
 *   control no check (test controls)
 * Gives null or an answer record.
 */
export function checkAccess(access, ctx) {
  const headers = ctx.req.headers;
  switch (access) {
    case "plain":
      if (headers.authorization !== undefined) return unexpectedHeader("Authorization");
      if (headers["x-client-platform"] !== undefined) return unexpectedHeader("X-Client-Platform");
      if (!acceptsJson(headers.accept)) {
        return fail(406, "NOT_ACCEPTABLE", 'En-tête "Accept: application/json" attendu.');
      }
      return null;
    case "client":
      return checkPlatform(headers) ?? (headers.authorization !== undefined ? unexpectedHeader("Authorization") : null);
    case "bearer":
      return checkPlatform(headers) ?? authenticate(ctx);
    case "token":
      return authenticate(ctx);
    case "control":
      return null;
    default:
      throw new Error(`unknown access level ${access}`);
  }
}

/**
 * Body kinds: "json" needs Content-Type application/json and a JSON object (sets ctx.body);
 * "none" needs no body and no Content-Type; "raw" takes anything. Gives null or an answer record.
 */
export function checkBody(kind, ctx) {
  const { req, bytes } = ctx;
  switch (kind) {
    case "json": {
      if (!isJsonContentType(req)) return fail(415, "UNSUPPORTED_MEDIA_TYPE", 'En-tête "Content-Type: application/json" attendu.');
      if (bytes.length === 0) return fail(400, "INVALID_JSON", "Corps JSON attendu.");
      const parsed = parseJson(bytes);
      if (parsed.error !== undefined) return fail(400, "INVALID_JSON", `Corps JSON illisible : ${parsed.error}`);
      if (!isObject(parsed.value)) return fail(400, "INVALID_JSON", "Objet JSON attendu.");
      ctx.body = parsed.value;
      return null;
    }
    case "none":
      if (bytes.length > 0) return fail(400, "UNEXPECTED_BODY", "Cette requête ne prend pas de corps.");
      if (req.headers["content-type"] !== undefined) return unexpectedHeader("Content-Type");
      return null;
    case "raw":
      return null;
    default:
      throw new Error(`unknown body kind ${kind}`);
  }
}

function checkPlatform(headers) {
  if (headers["x-client-platform"] === PLATFORM) return null;
  return fail(400, "CLIENT_PLATFORM_REQUIRED", 'En-tête "X-Client-Platform: desktop" attendu.');
}

function unexpectedHeader(name) {
  return fail(400, "UNEXPECTED_HEADER", `En-tête "${name}" inattendu pour cette requête.`);
}

function acceptsJson(accept) {
  if (typeof accept !== "string") return false;
  return accept.split(",").some((part) => part.split(";")[0].trim().toLowerCase() === "application/json");
}

/** Resolves the bearer token to its account; a missing, unknown or expired token gives 401 UNAUTHORIZED. */
function authenticate(ctx) {
  const header = ctx.req.headers.authorization;
  if (typeof header !== "string" || !header.startsWith("Bearer ") || header.length === "Bearer ".length) {
    return fail(401, "UNAUTHORIZED", "Authentification requise.");
  }
  const result = ctx.state.tokens.authenticate(header.slice("Bearer ".length));
  if (result.error === "expired") return fail(401, "UNAUTHORIZED", "Jeton d'accès expiré.");
  const account = result.error ? null : ctx.state.accounts.get(result.userId);
  if (!account) return fail(401, "UNAUTHORIZED", "Jeton d'accès invalide.");
  ctx.account = account;
  ctx.sessionId = result.sessionId;
  return null;
}
