// The settings row "default" as a record, and its column values.

import type { Row } from "../db/dbAdapter";
import { readFlag, textOrNull } from "./rowValues";

export const APP_SETTINGS_ID = "default";

export type PhotoDisplaySetting = "small" | "medium" | "large";

/** small, medium and large kept; anything else medium. */
export function normalizePhotoDisplaySize(value: unknown): PhotoDisplaySetting {
  return value === "small" || value === "large" ? value : "medium";
}

export interface AppSettings {
  id: string;
  aiProvider: string;
  aiBaseUrl: string | null;
  aiModel: string;
  aiDefaultTone: string;
  enableAiRewrite: boolean;
  enableAiClassification: boolean;
  enableAiSummary: boolean;
  mailSenderDisplayName: string | null;
  mailDefaultTo: string[];
  mailDefaultCc: string[];
  mailDefaultBcc: string[];
  mailSubjectTemplate: string;
  mailBodyTemplate: string;
  mailSignature: string;
  mailAttachPdfByDefault: boolean;
  mailAskBeforeSending: boolean;
  mailBodyIsHtml: boolean;
  pdfShowPhotos: boolean;
  pdfPhotosPerPage: number;
  pdfPhotoDisplaySize: PhotoDisplaySetting;
  pdfShowDoneObservations: boolean;
  pdfShowReportedObservations: boolean;
  uiReadabilityMode: boolean;
  saveCameraPhotosToGallery: boolean;
  pdfFooterText: string | null;
  pdfFooterExtraText: string | null;
  pdfHeaderLogoUri: string | null;
  createdAt: string;
  updatedAt: string;
}

type Kind = "text" | "optional" | "flag" | "list" | "number" | "size";

/** Field, column and kind of every business column, in the order the update writes them. */
export const SETTINGS_COLUMNS: ReadonlyArray<[keyof AppSettings, string, Kind]> = [
  ["aiProvider", "ai_provider", "text"],
  ["aiBaseUrl", "ai_base_url", "optional"],
  ["aiModel", "ai_model", "text"],
  ["aiDefaultTone", "ai_default_tone", "text"],
  ["enableAiRewrite", "enable_ai_rewrite", "flag"],
  ["enableAiClassification", "enable_ai_classification", "flag"],
  ["enableAiSummary", "enable_ai_summary", "flag"],
  ["mailSenderDisplayName", "mail_sender_display_name", "optional"],
  ["mailDefaultTo", "mail_default_to_json", "list"],
  ["mailDefaultCc", "mail_default_cc_json", "list"],
  ["mailDefaultBcc", "mail_default_bcc_json", "list"],
  ["mailSubjectTemplate", "mail_subject_template", "text"],
  ["mailBodyTemplate", "mail_body_template", "text"],
  ["mailSignature", "mail_signature", "text"],
  ["mailAttachPdfByDefault", "mail_attach_pdf_by_default", "flag"],
  ["mailAskBeforeSending", "mail_ask_before_sending", "flag"],
  ["mailBodyIsHtml", "mail_body_is_html", "flag"],
  ["pdfShowPhotos", "pdf_show_photos", "flag"],
  ["pdfPhotosPerPage", "pdf_photos_per_page", "number"],
  ["pdfPhotoDisplaySize", "pdf_photo_display_size", "size"],
  ["pdfShowDoneObservations", "pdf_show_done_observations", "flag"],
  ["pdfShowReportedObservations", "pdf_show_reported_observations", "flag"],
  ["uiReadabilityMode", "ui_readability_mode", "flag"],
  ["saveCameraPhotosToGallery", "save_camera_photos_to_gallery", "flag"],
  ["pdfFooterText", "pdf_footer_text", "optional"],
  ["pdfFooterExtraText", "pdf_footer_extra_text", "optional"],
  ["pdfHeaderLogoUri", "pdf_header_logo_uri", "optional"],
];

/** The row as a record; a list column that is not JSON fails with the parser's error. */
export function mapAppSettingsRow(row: Row): AppSettings {
  const settings: Record<string, unknown> = { id: String(row.id), createdAt: String(row.created_at), updatedAt: String(row.updated_at) };
  for (const [field, column, kind] of SETTINGS_COLUMNS) {
    const value = row[column];
    if (kind === "flag") settings[field] = readFlag(value);
    else if (kind === "list") settings[field] = JSON.parse(String(value ?? "[]"));
    else if (kind === "size") settings[field] = normalizePhotoDisplaySize(value);
    else if (kind === "optional") settings[field] = textOrNull(value);
    else if (kind === "number") settings[field] = Number(value);
    else settings[field] = value === null || value === undefined ? "" : String(value);
  }
  return settings as unknown as AppSettings;
}

/** The stored value of a field of the record. */
export function settingsColumnValue(settings: AppSettings, field: keyof AppSettings, kind: Kind): unknown {
  const value = settings[field];
  if (kind === "flag") return value === true ? 1 : 0;
  if (kind === "list") return JSON.stringify(Array.isArray(value) ? value : []);
  if (kind === "optional") return value === undefined ? null : value;
  return value;
}
