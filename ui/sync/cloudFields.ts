// The payload fields of the site-meeting entities: for each field, its
// column, how a push takes it from the row and how a pull stores it. The
// settings row has its own pair of converters (appSettingsSync); fields
// whose value needs other rows (labels, names) are added by the payload
// builder and resolved by the pull merge.

import type { BusinessEntity } from "./syncTables";

/** How a push takes the value: as stored, as a boolean, as an integer, as a number, or null when blank. */
export type SendRule = "value" | "flag" | "integer" | "number" | "nullWhenBlank" | "computed";
/**
 * How a pull stores the field: the text (or the fallback), the trimmed text
 * or null, 0 only for false (else 1), 1 only for true (else 0), an integer or
 * a number (or the fallback); "none" when another rule fills the column.
 */
export type StoreRule = "text" | "trimmed" | "flagOn" | "flagOff" | "integer" | "number" | "none";

export interface CloudField {
  field: string;
  column: string;
  send: SendRule;
  store: StoreRule;
  fallback?: string | number | null;
}

const text = (field: string, column: string, fallback: string | null = null): CloudField => ({ field, column, send: "value", store: "text", fallback });
const trimmed = (field: string, column: string): CloudField => ({ field, column, send: "value", store: "trimmed" });
/** A reference to another row: sent as stored, stored trimmed (then resolved by the merge). */
const reference = trimmed;
const flagOn = (field: string, column: string): CloudField => ({ field, column, send: "flag", store: "flagOn" });
const flagOff = (field: string, column: string): CloudField => ({ field, column, send: "flag", store: "flagOff" });
const integer = (field: string, column: string, fallback: number): CloudField => ({ field, column, send: "integer", store: "integer", fallback });

export const CLOUD_FIELDS: Record<Exclude<BusinessEntity, "app_setting">, readonly CloudField[]> = {
  project: [
    text("name", "name"),
    text("reference", "reference"),
    text("address", "address"),
    text("postalCode", "postal_code"),
    text("city", "city"),
    text("clientName", "client_name"),
    trimmed("clientEmail", "client_email"),
    trimmed("clientPhone", "client_phone"),
    text("projectOwner", "project_owner"),
    text("projectManager", "project_manager"),
    text("description", "description"),
    text("status", "status", "active"),
  ],
  lot_catalog: [
    text("code", "code"),
    text("name", "name"),
    text("category", "category", "chantier"),
    integer("displayOrder", "display_order", 0),
    { field: "isActive", column: "is_active", send: "flag", store: "none" },
  ],
  company_lot: [
    { field: "companyLocalId", column: "company_id", send: "computed", store: "trimmed" },
    { field: "lotCatalogLocalId", column: "lot_catalog_id", send: "computed", store: "trimmed" },
  ],
  company: [
    reference("projectLocalId", "project_id"),
    text("name", "name"),
    text("trade", "trade"),
    text("contactName", "contact_name"),
    text("email", "email"),
    text("phone", "phone"),
    text("address", "address"),
    text("postalCode", "postal_code"),
    text("city", "city"),
    text("notes", "notes"),
    flagOn("isActive", "is_active"),
  ],
  lot: [
    reference("projectLocalId", "project_id"),
    reference("companyLocalId", "company_id"),
    text("number", "number"),
    text("name", "name"),
    integer("displayOrder", "display_order", 0),
    text("color", "color"),
  ],
  meeting: [
    reference("projectLocalId", "project_id"),
    integer("number", "number", 1),
    text("title", "title"),
    text("meetingDate", "meeting_date"),
    text("nextMeetingDate", "next_meeting_date"),
    text("nextMeetingTime", "next_meeting_time"),
    text("status", "status", "draft"),
  ],
  meeting_attendee: [
    reference("meetingLocalId", "meeting_id"),
    { field: "companyName", column: "company_id", send: "computed", store: "none" },
    { field: "contactName", column: "name", send: "value", store: "none" },
    { field: "name", column: "name", send: "value", store: "none" },
    text("role", "role"),
    text("email", "email"),
    text("phone", "phone"),
    text("presenceStatus", "attendance_status", "unspecified"),
    text("currentMeetingConvocation", "current_meeting_convocation", "summoned"),
    text("nextMeetingConvocation", "next_meeting_convocation", "not_summoned"),
  ],
  observation: [
    reference("projectLocalId", "project_id"),
    reference("meetingLocalId", "meeting_id"),
    { field: "lotLocalId", column: "lot_id", send: "nullWhenBlank", store: "none" },
    { field: "companyLocalId", column: "company_id", send: "nullWhenBlank", store: "none" },
    { field: "lotLabel", column: "lot_id", send: "computed", store: "none" },
    { field: "companyName", column: "company_id", send: "computed", store: "none" },
    text("rawText", "raw_text", ""),
    trimmed("formattedText", "formatted_text"),
    text("status", "status", "todo"),
    text("priority", "priority", "normal"),
    text("dueDate", "due_date"),
    reference("carriedFromObservationId", "carried_from_observation_id"),
    reference("markedDoneAtMeetingId", "marked_done_at_meeting_id"),
    flagOff("pdfStrikethrough", "pdf_strikethrough"),
    flagOn("isIncludedInReport", "is_included_in_report"),
    { field: "displayOrder", column: "display_order", send: "number", store: "number", fallback: 0 },
    { field: "subcategoryLocalId", column: "subcategory_id", send: "nullWhenBlank", store: "trimmed" },
  ],
  photo: [
    reference("projectLocalId", "project_id"),
    reference("meetingLocalId", "meeting_id"),
    reference("observationLocalId", "observation_id"),
    text("fileName", "file_name"),
    text("caption", "caption"),
    flagOn("isIncludedInReport", "is_included_in_report"),
    { field: "reportDisplaySize", column: "report_display_size", send: "nullWhenBlank", store: "text", fallback: null },
  ],
  report: [
    reference("projectLocalId", "project_id"),
    reference("meetingLocalId", "meeting_id"),
    integer("number", "number", 1),
    text("title", "title"),
    text("fileName", "file_name"),
    text("docxFileName", "docx_file_name"),
    text("generatedAt", "generated_at"),
    text("sentAt", "sent_at"),
  ],
};

/** A pulled text: texts as they are, numbers and booleans as their text; anything else counts as absent. */
export function pulledText(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  if (typeof value === "boolean") return String(value);
  return undefined;
}

/** The trimmed pulled text, or null when absent or empty. */
export function pulledTrimmed(value: unknown): string | null {
  const textValue = pulledText(value)?.trim();
  return textValue ? textValue : null;
}

/** A number from a number or a numeric text; NaN otherwise. */
function numeric(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string" && /^\s*[-+]?(\d+(\.\d*)?|\.\d+)(e[-+]?\d+)?\s*$/i.test(value)) return Number(value);
  return NaN;
}

/** A number, or `fallback` when the value is neither a finite number nor a numeric text. */
export function numberOrFallback(value: unknown, fallback: number): number {
  const n = numeric(value);
  return Number.isFinite(n) ? n : fallback;
}

/** An integer (nearest, halves up), or `fallback` when the value is not numeric. */
export function integerOrFallback(value: unknown, fallback: number): number {
  const n = numeric(value);
  return Number.isFinite(n) ? Math.round(n) : fallback;
}

/** The column value that a pull stores for one field of `record`. */
export function storedFieldValue(mapping: CloudField, value: unknown): unknown {
  switch (mapping.store) {
    case "text": {
      const textValue = pulledText(value);
      return textValue === undefined ? (mapping.fallback ?? null) : textValue;
    }
    case "trimmed":
      return pulledTrimmed(value);
    case "flagOn":
      return value === false ? 0 : 1;
    case "flagOff":
      return value === true ? 1 : 0;
    case "integer":
      return integerOrFallback(value, Number(mapping.fallback ?? 0));
    case "number":
      return numberOrFallback(value, Number(mapping.fallback ?? 0));
    case "none":
      return undefined;
  }
}
