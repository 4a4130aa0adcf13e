// The shapes of pushed mutations, checked strictly so that a client regression (a snake_case
// field, a missing field, a number sent as text, a batch too large) fails in the tests.

/** The keys of a pull answer, one per entity, in the dependency order (parents first). */
export const PULL_KEYS = {
  app_setting: "appSettings",
  project: "projects",
  lot_catalog: "lotCatalogs",
  company: "companies",
  company_lot: "companyLots",
  lot: "lots",
  meeting: "meetings",
  meeting_attendee: "meetingAttendees",
  observation: "observations",
  photo: "photos",
  report: "reports",
  opr_session: "oprSessions",
  opr_location: "oprLocations",
  opr_participant: "oprParticipants",
  opr_observation: "oprObservations",
  opr_observation_event: "oprObservationEvents",
  opr_document: "oprDocuments",
  opr_document_version: "oprDocumentVersions",
  opr_media: "oprMedia",
  opr_delivery: "oprDeliveries",
  opr_signature: "oprSignatures",
};

/** The 21 entities in their dependency order. */
export const SYNC_ENTITIES = Object.keys(PULL_KEYS);

/** Mutations per push request. */
export const MAX_PUSH_MUTATIONS = 35;

const TYPES = {
  text: { test: (v) => v === null || typeof v === "string", expected: "a text or null" },
  requiredText: { test: (v) => typeof v === "string" && v.trim() !== "", expected: "a non-empty text" },
  bool: { test: (v) => typeof v === "boolean", expected: "a boolean" },
  int: { test: (v) => Number.isSafeInteger(v), expected: "an integer" },
  number: { test: (v) => typeof v === "number" && Number.isFinite(v), expected: "a number" },
  textList: { test: (v) => Array.isArray(v) && v.every((item) => typeof item === "string"), expected: "a list of texts" },
  time: { test: (v) => v === null || (typeof v === "string" && Number.isFinite(Date.parse(v))), expected: "an ISO-8601 time or null" },
};

const texts = (...names) => Object.fromEntries(names.map((name) => [name, "text"]));

/** The payload fields of each site-meeting entity and of the settings, with their types. */
export const PAYLOAD_FIELDS = {
  app_setting: {
    ...texts("aiDefaultTone", "mailSenderDisplayName", "mailSubjectTemplate", "mailBodyTemplate", "mailSignature", "pdfPhotoDisplaySize", "pdfFooterText", "pdfFooterExtraText"),
    enableAiRewrite: "bool",
    enableAiClassification: "bool",
    enableAiSummary: "bool",
    mailDefaultTo: "textList",
    mailDefaultCc: "textList",
    mailDefaultBcc: "textList",
    mailAttachPdfByDefault: "bool",
    mailAskBeforeSending: "bool",
    mailBodyIsHtml: "bool",
    pdfShowPhotos: "bool",
    pdfPhotosPerPage: "int",
    pdfShowDoneObservations: "bool",
    pdfShowReportedObservations: "bool",
  },
  project: {
    ...texts("name", "reference", "address", "postalCode", "city", "clientName", "clientEmail", "clientPhone", "projectOwner", "projectManager", "description", "status"),
    deletedAt: "time",
  },
  lot_catalog: { ...texts("code", "name", "category"), displayOrder: "int", isActive: "bool", deletedAt: "time" },
  company_lot: { companyLocalId: "requiredText", lotCatalogLocalId: "requiredText" },
  company: {
    ...texts("projectLocalId", "name", "trade", "contactName", "email", "phone", "address", "postalCode", "city", "notes"),
    isActive: "bool",
    deletedAt: "time",
  },
  lot: { ...texts("projectLocalId", "companyLocalId", "number", "name", "color"), displayOrder: "int", deletedAt: "time" },
  meeting: {
    ...texts("projectLocalId", "title", "meetingDate", "nextMeetingDate", "nextMeetingTime", "status"),
    number: "int",
    deletedAt: "time",
  },
  meeting_attendee: {
    ...texts("meetingLocalId", "companyName", "contactName", "name", "role", "email", "phone", "presenceStatus", "currentMeetingConvocation", "nextMeetingConvocation"),
    deletedAt: "time",
  },
  observation: {
    ...texts(
      "projectLocalId",
      "meetingLocalId",
      "lotLocalId",
      "companyLocalId",
      "lotLabel",
      "companyName",
      "rawText",
      "formattedText",
      "status",
      "priority",
      "dueDate",
      "carriedFromObservationId",
      "markedDoneAtMeetingId",
      "subcategoryLocalId",
    ),
    pdfStrikethrough: "bool",
    isIncludedInReport: "bool",
    displayOrder: "number",
    deletedAt: "time",
  },
  photo: {
    ...texts("projectLocalId", "meetingLocalId", "observationLocalId", "fileName", "caption", "reportDisplaySize"),
    isIncludedInReport: "bool",
    deletedAt: "time",
  },
  report: {
    ...texts("projectLocalId", "meetingLocalId", "title", "fileName", "docxFileName", "generatedAt", "sentAt"),
    number: "int",
    deletedAt: "time",
  },
};

const MUTATION_KEYS = new Set(["entity", "localId", "op", "updatedAt", "data"]);
const DELETE_DATA_KEYS = new Set(["projectLocalId", "meetingLocalId"]);

function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Checks one mutation; adds "mutations[i].field" -> reason to `errors`. Upserts of the site-meeting
 * entities and of the settings must carry exactly their payload fields; the inspection entities
 * (whose payload is not checked here) any object.
 */
function checkMutation(mutation, at, errors) {
  const where = `mutations[${at}]`;
  if (!isObject(mutation)) {
    errors[where] = "expected an object";
    return;
  }
  for (const key of Object.keys(mutation)) if (!MUTATION_KEYS.has(key)) errors[`${where}.${key}`] = "unknown field";
  if (!SYNC_ENTITIES.includes(mutation.entity)) errors[`${where}.entity`] = "expected a sync entity";
  if (!TYPES.requiredText.test(mutation.localId)) errors[`${where}.localId`] = TYPES.requiredText.expected;
  else if (mutation.entity === "company_lot" && !/^[^|]+\|.+$/.test(mutation.localId)) errors[`${where}.localId`] = "expected company id|catalogue lot id";
  if (mutation.op !== "upsert" && mutation.op !== "delete") errors[`${where}.op`] = "expected upsert or delete";
  if (!(typeof mutation.updatedAt === "string" && Number.isFinite(Date.parse(mutation.updatedAt)))) errors[`${where}.updatedAt`] = "expected an ISO-8601 time";
  const { data } = mutation;
  if (mutation.op === "delete") {
    if (data === undefined) return;
    if (!isObject(data)) {
      errors[`${where}.data`] = "expected an object or no data";
      return;
    }
    for (const [key, value] of Object.entries(data)) {
      if (!DELETE_DATA_KEYS.has(key)) errors[`${where}.data.${key}`] = "unknown field";
      else if (!TYPES.requiredText.test(value)) errors[`${where}.data.${key}`] = TYPES.requiredText.expected;
    }
    return;
  }
  if (!isObject(data)) {
    errors[`${where}.data`] = "expected an object";
    return;
  }
  const fields = PAYLOAD_FIELDS[mutation.entity];
  if (!fields) return;
  for (const key of Object.keys(data)) if (!(key in fields)) errors[`${where}.data.${key}`] = "unknown field";
  for (const [key, type] of Object.entries(fields)) {
    if (!(key in data)) errors[`${where}.data.${key}`] = "missing";
    else if (!TYPES[type].test(data[key])) errors[`${where}.data.${key}`] = TYPES[type].expected;
  }
}

/** Checks a push body; gives { mutations } or { status, errors, message } for the refusal. */
export function checkPushBody(body) {
  for (const key of Object.keys(body)) if (key !== "mutations") return { status: 400, errors: { [key]: "unknown field" }, message: "Requête invalide." };
  if (!Array.isArray(body.mutations)) return { status: 400, errors: { mutations: "expected a list" }, message: "Requête invalide." };
  if (body.mutations.length > MAX_PUSH_MUTATIONS) {
    return { status: 413, message: `Lot trop grand : ${body.mutations.length} mutations (${MAX_PUSH_MUTATIONS} au plus).` };
  }
  const errors = {};
  body.mutations.forEach((mutation, at) => checkMutation(mutation, at, errors));
  return Object.keys(errors).length > 0 ? { status: 400, errors, message: "Requête invalide." } : { mutations: body.mutations };
}

/** Checks a pull body ({} or {since: ISO time}); gives { since: ms or null } or { errors }. */
export function checkPullBody(body) {
  for (const key of Object.keys(body)) if (key !== "since") return { errors: { [key]: "unknown field" } };
  if (body.since === undefined) return { since: null };
  const ms = typeof body.since === "string" ? Date.parse(body.since) : NaN;
  return Number.isFinite(ms) ? { since: ms } : { errors: { since: "expected an ISO-8601 time" } };
}
