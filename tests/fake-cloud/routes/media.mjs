// Media files: the paged version 2 manifest, the multipart upload with revisions, idempotency
// keys and a storage quota, and the downloads, one store per organisation. Test controls (under
// /__control/media/) seed and read files, set the quota and cut the next downloads mid-body.
// The general faults (/__control/faults) give 413, 429, 409, 404 and dropped connections.
import { fail, json, ANSWERED } from "../lib/http.mjs";
import { badControl, controlRoute, withBody } from "./control.mjs";

export const MEDIA_KINDS = [
  "photo",
  "cover",
  "report-pdf",
  "report-docx",
  "settings-logo",
  "opr-photo",
  "opr-document-pdf",
  "opr-document-docx",
  "opr-signature",
  "opr-convocation-proof",
];
const MAX_FILE_BYTES = 8 * 1024 * 1024;
const MAX_PAGE = 500;
const DOWNLOAD_PREFIX = "/api/media/files/";

function createState() {
  return { organisations: new Map(), quotaBytes: null, cutDownloads: 0, idempotency: new Map() };
}

function files(media, organizationId) {
  let store = media.organisations.get(organizationId);
  if (!store) media.organisations.set(organizationId, (store = new Map()));
  return store;
}

function accountFiles(ctx) {
  const organizationId = ctx.account.organization_id;
  if (organizationId === null || organizationId === undefined) return { refused: fail(403, "NO_ORGANIZATION", "Compte sans organisation.") };
  return { store: files(ctx.state.modules.media, organizationId), organizationId };
}

const downloadPathOf = (key) => `${DOWNLOAD_PREFIX}${encodeURIComponent(key)}`;

/** A file as the manifest lists it. */
function describe(file) {
  return {
    kind: file.kind,
    localId: file.localId,
    projectLocalId: file.projectLocalId ?? null,
    revision: file.revision,
    binaryState: file.binaryState,
    size: file.bytes ? file.bytes.length : null,
    downloadPath: file.binaryState === "ready" ? downloadPathOf(file.key) : null,
  };
}

/** GET /api/media/manifest?version=2&limit=N&cursor=C -> {version, serverTime, items, nextCursor}. */
function manifest(ctx) {
  const { store, refused } = accountFiles(ctx);
  if (refused) return refused;
  const params = ctx.url.searchParams;
  if (params.get("version") !== "2") return fail(400, "VALIDATION_ERROR", "version=2 attendu.");
  const limit = Number(params.get("limit") ?? 100);
  if (!Number.isSafeInteger(limit) || limit < 1 || limit > MAX_PAGE) return fail(400, "VALIDATION_ERROR", "limit invalide.");
  const start = params.has("cursor") ? Number(params.get("cursor")) : 0;
  if (!Number.isSafeInteger(start) || start < 0) return fail(400, "VALIDATION_ERROR", "cursor invalide.");
  const all = [...store.values()].sort((a, b) => (a.key < b.key ? -1 : 1));
  const page = all.slice(start, start + limit).map(describe);
  const body = { version: 2, serverTime: ctx.now().toISOString(), items: page };
  if (start + limit < all.length) body.nextCursor = String(start + limit);
  return json(200, body);
}

/** The parts of a multipart/form-data body: {name, fileName?, contentType?, data}; null when malformed. */
export function parseMultipart(contentType, bytes) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? "");
  if (!boundary) return null;
  const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts = [];
  let at = bytes.indexOf(delimiter);
  if (at < 0) return null;
  for (;;) {
    at += delimiter.length;
    if (bytes.subarray(at, at + 2).toString() === "--") return parts;
    at += 2; // CRLF after the delimiter
    const headerEnd = bytes.indexOf("\r\n\r\n", at);
    if (headerEnd < 0) return null;
    const headers = bytes.subarray(at, headerEnd).toString("utf8");
    const next = bytes.indexOf(delimiter, headerEnd + 4);
    if (next < 0) return null;
    const data = bytes.subarray(headerEnd + 4, next - 2);
    const name = /name="([^"]*)"/i.exec(headers)?.[1];
    if (name === undefined) return null;
    const fileName = /filename="([^"]*)"/i.exec(headers)?.[1];
    const type = /content-type:\s*([^\r\n]+)/i.exec(headers)?.[1];
    parts.push({ name, fileName, contentType: type, data });
    at = next;
  }
}

const FIELD_ORDER = ["assetKey", "kind", "ownerIdentifier", "projectIdentifier", "localGeneration", "baseRevision", "file"];

function usedBytes(media) {
  let used = 0;
  for (const store of media.organisations.values()) for (const file of store.values()) used += file.bytes?.length ?? 0;
  return used;
}

/** POST /api/media/upload-v2 (multipart: the six fields in order, then the file) -> {assetKey, revision}. */
function upload(ctx) {
  const { store, refused, organizationId } = accountFiles(ctx);
  if (refused) return refused;
  const parts = parseMultipart(ctx.req.headers["content-type"], ctx.bytes);
  if (!parts) return fail(400, "INVALID_MULTIPART", "Formulaire multipart attendu.");
  const names = parts.map((p) => p.name);
  if (names.join(",") !== FIELD_ORDER.join(",")) return fail(400, "VALIDATION_ERROR", `Champs attendus dans l'ordre : ${FIELD_ORDER.join(", ")}.`, { received: names });
  const field = Object.fromEntries(parts.slice(0, 6).map((p) => [p.name, p.data.toString("utf8")]));
  const file = parts[6];
  const [kind, ...rest] = field.assetKey.split(":");
  const localId = rest.join(":");
  if (!MEDIA_KINDS.includes(field.kind) || kind !== field.kind || localId === "") return fail(400, "VALIDATION_ERROR", "assetKey ou kind invalide.");
  if (!/^\d+$/.test(field.localGeneration) || !/^\d+$/.test(field.baseRevision)) return fail(400, "VALIDATION_ERROR", "localGeneration et baseRevision entiers attendus.");
  const idempotencyKey = ctx.req.headers["idempotency-key"];
  if (idempotencyKey !== `${field.assetKey}:${field.localGeneration}:${field.baseRevision}`) return fail(400, "IDEMPOTENCY_KEY_MISMATCH", "Idempotency-Key absente ou différente du formulaire.");
  if (file.fileName === undefined || file.data.length === 0) return fail(400, "VALIDATION_ERROR", "Fichier vide ou absent.");
  if (file.data.length > MAX_FILE_BYTES) return fail(413, "PAYLOAD_TOO_LARGE", "Fichier trop volumineux.");

  const media = ctx.state.modules.media;
  const replayKey = `${organizationId}\u0000${idempotencyKey}`;
  const replay = media.idempotency.get(replayKey);
  if (replay && replay.bytes.equals(file.data)) return json(200, replay.answer);

  const existing = store.get(field.assetKey);
  const baseRevision = Number(field.baseRevision);
  if (existing && existing.revision > 0 && existing.binaryState === "ready" && baseRevision < existing.revision) {
    return fail(409, "REVISION_CONFLICT", "Révision de base dépassée.", { revision: existing.revision });
  }
  if (media.quotaBytes !== null && usedBytes(media) - (existing?.bytes?.length ?? 0) + file.data.length > media.quotaBytes) {
    return fail(413, "STORAGE_QUOTA_EXCEEDED", "Quota de stockage atteint.");
  }
  const revision = (existing?.revision ?? 0) + 1;
  // The file's bytes are a view of this request's own body, which nothing else keeps or changes:
  // the store and the replay record share them rather than copying megabytes twice per upload.
  const bytes = file.data;
  store.set(field.assetKey, {
    key: field.assetKey,
    kind: field.kind,
    localId,
    projectLocalId: field.projectIdentifier || null,
    ownerIdentifier: field.ownerIdentifier,
    revision,
    binaryState: "ready",
    bytes,
    fileName: file.fileName,
    contentType: file.contentType ?? null,
    localGeneration: Number(field.localGeneration),
  });
  const answer = { assetKey: field.assetKey, revision };
  media.idempotency.set(replayKey, { bytes, answer });
  return json(200, answer);
}

/** GET /api/media/files/<key> -> the bytes; 404 NOT_FOUND, or 404 BINARY_NOT_READY for a file known by its record only. */
function download(ctx) {
  const { store, refused } = accountFiles(ctx);
  if (refused) return refused;
  const file = store.get(ctx.params.key);
  if (!file) return fail(404, "NOT_FOUND", "Fichier inconnu.");
  if (file.binaryState !== "ready" || !file.bytes) return fail(404, "BINARY_NOT_READY", "Fichier pas encore disponible.");
  const media = ctx.state.modules.media;
  ctx.res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": file.bytes.length });
  if (media.cutDownloads > 0) {
    // The connection drops half-way through the body.
    media.cutDownloads -= 1;
    ctx.res.write(file.bytes.subarray(0, Math.floor(file.bytes.length / 2)), () => ctx.req.socket.destroy());
    return ANSWERED;
  }
  ctx.res.end(file.bytes);
  return ANSWERED;
}

const HINT_FIELDS = { photo: ["photos", "remoteUrl"], cover: ["projects", "coverRemoteUrl"], "report-pdf": ["reports", "pdfRemoteUrl"], "report-docx": ["reports", "docxRemoteUrl"], "settings-logo": ["appSettings", "pdfHeaderLogoRemoteUrl"] };

/**
 * The version 1 file hints of a pull: each pulled photo, project, report and settings record
 * whose file is stored carries its download address (and its revision and size).
 */
export function addPullFileHints(state, organizationId, lists) {
  const media = state.modules.media;
  if (!media) return;
  for (const file of files(media, organizationId).values()) {
    const target = HINT_FIELDS[file.kind];
    if (!target || file.binaryState !== "ready") continue;
    const [listName, address] = target;
    const localId = file.kind === "settings-logo" ? null : file.localId;
    for (const record of lists[listName] ?? []) {
      if (localId !== null && record.localId !== localId) continue;
      record[address] = downloadPathOf(file.key);
      record.revision = file.revision;
      record.fileSize = file.bytes.length;
    }
  }
}

// ---- test controls --------------------------------------------------------------------------

/** GET /__control/media/files?organizationId=1 -> {files: [{key, ...manifest item, fileName, contentType, localGeneration, ownerIdentifier}]}. */
function listFiles(ctx) {
  const params = ctx.url.searchParams;
  const organizationId = params.has("organizationId") ? Number(params.get("organizationId")) : 1;
  const store = files(ctx.state.modules.media, organizationId);
  return json(200, {
    files: [...store.values()].map((f) => ({ key: f.key, ...describe(f), fileName: f.fileName ?? null, contentType: f.contentType ?? null, localGeneration: f.localGeneration ?? 0, ownerIdentifier: f.ownerIdentifier ?? null })),
  });
}

/** POST /__control/media/files {organizationId?=1, kind, localId, projectLocalId?, base64?, binaryState?="ready", revision?=1} -> 201 {file}. */
function seedFile(ctx, body) {
  const organizationId = body.organizationId ?? 1;
  if (!MEDIA_KINDS.includes(body.kind)) return badControl(`kind must be one of ${MEDIA_KINDS.join(", ")}`);
  if (typeof body.localId !== "string" || body.localId === "") return badControl("localId must be a text");
  const binaryState = body.binaryState ?? "ready";
  if (!["ready", "metadata_only", "blocked"].includes(binaryState)) return badControl("binaryState must be ready, metadata_only or blocked");
  const key = `${body.kind}:${body.localId}`;
  const file = {
    key,
    kind: body.kind,
    localId: body.localId,
    projectLocalId: body.projectLocalId ?? null,
    revision: body.revision ?? 1,
    binaryState,
    bytes: typeof body.base64 === "string" ? Buffer.from(body.base64, "base64") : null,
  };
  files(ctx.state.modules.media, organizationId).set(key, file);
  return json(201, { file: describe(file) });
}

/** POST /__control/media/quota {quotaBytes: number | null} -> {quotaBytes}. */
function setQuota(ctx, { quotaBytes }) {
  if (quotaBytes !== null && !(Number.isSafeInteger(quotaBytes) && quotaBytes >= 0)) return badControl("quotaBytes must be a whole number or null");
  ctx.state.modules.media.quotaBytes = quotaBytes;
  return json(200, { quotaBytes });
}

/** POST /__control/media/cut-downloads {times?=1}: the next downloads drop their connection half-way through the body. */
function cutDownloads(ctx, { times = 1 }) {
  if (!(Number.isSafeInteger(times) && times > 0)) return badControl("times must be a positive integer");
  ctx.state.modules.media.cutDownloads = times;
  return json(200, { cutDownloads: times });
}

export const mediaModule = {
  name: "media",
  createState,
  routes: [
    { method: "GET", path: "/api/media/manifest", access: "bearer", body: "none", handler: manifest },
    { method: "POST", path: "/api/media/upload-v2", access: "token", body: "raw", handler: upload },
    { method: "GET", path: "/api/media/files/:key", access: "bearer", body: "none", handler: download },
  ],
  controlRoutes: [
    controlRoute("GET", "/media/files", listFiles),
    controlRoute("POST", "/media/files", withBody(seedFile)),
    controlRoute("POST", "/media/quota", withBody(setQuota)),
    controlRoute("POST", "/media/cut-downloads", withBody(cutDownloads)),
  ],
};
