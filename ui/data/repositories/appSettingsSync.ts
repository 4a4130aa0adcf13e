// The settings row as the cloud record of entity app_setting, and back.

import type { Row } from "../db/dbAdapter";
import { normalizePhotoDisplaySize } from "./appSettingsRecord";
import { readFlag } from "./rowValues";

/** A list of texts from a stored JSON text; anything else gives an empty list. */
export function parseJsonStringList(value: unknown): string[] {
  if (typeof value !== "string") return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed.map((item) => String(item)) : [];
  } catch {
    return [];
  }
}

/** The value as a number, rounded, held within 1 to 4; 4 when it is not a number. */
export function clampPhotosPerPage(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 4;
  return Math.min(4, Math.max(1, Math.round(n)));
}

/** The cloud record of the settings row; machine-only fields stay out. */
export function appSettingsToSyncData(row: Row): Record<string, unknown> {
  return {
    aiDefaultTone: row.ai_default_tone,
    enableAiRewrite: readFlag(row.enable_ai_rewrite),
    enableAiClassification: readFlag(row.enable_ai_classification),
    enableAiSummary: readFlag(row.enable_ai_summary),
    mailSenderDisplayName: row.mail_sender_display_name ?? null,
    mailDefaultTo: parseJsonStringList(row.mail_default_to_json),
    mailDefaultCc: parseJsonStringList(row.mail_default_cc_json),
    mailDefaultBcc: parseJsonStringList(row.mail_default_bcc_json),
    mailSubjectTemplate: row.mail_subject_template,
    mailBodyTemplate: row.mail_body_template,
    mailSignature: row.mail_signature,
    mailAttachPdfByDefault: readFlag(row.mail_attach_pdf_by_default),
    mailAskBeforeSending: readFlag(row.mail_ask_before_sending),
    mailBodyIsHtml: readFlag(row.mail_body_is_html),
    pdfShowPhotos: readFlag(row.pdf_show_photos),
    pdfPhotosPerPage: row.pdf_photos_per_page,
    pdfPhotoDisplaySize: normalizePhotoDisplaySize(row.pdf_photo_display_size),
    pdfShowDoneObservations: readFlag(row.pdf_show_done_observations),
    pdfShowReportedObservations: readFlag(row.pdf_show_reported_observations),
    pdfFooterText: row.pdf_footer_text ?? null,
    pdfFooterExtraText: row.pdf_footer_extra_text ?? null,
  };
}

const listJson = (value: unknown) => JSON.stringify(Array.isArray(value) ? value : []);
const textOr = (value: unknown, fallback: string | null) => (typeof value === "string" ? value : fallback);

/** The column values to store for a pulled record: `base` first, then the record's values with their defaults. */
export function appSettingsFromSyncData(record: Record<string, unknown>, localId: string, base: Record<string, unknown>): Record<string, unknown> {
  const onUnlessFalse = (key: string) => (record[key] === false ? 0 : 1);
  const onWhenTrue = (key: string) => (record[key] === true ? 1 : 0);
  return {
    ...base,
    id: localId,
    ai_default_tone: textOr(record.aiDefaultTone, "professionnel"),
    enable_ai_rewrite: onUnlessFalse("enableAiRewrite"),
    enable_ai_classification: onUnlessFalse("enableAiClassification"),
    enable_ai_summary: onUnlessFalse("enableAiSummary"),
    mail_attach_pdf_by_default: onUnlessFalse("mailAttachPdfByDefault"),
    mail_ask_before_sending: onUnlessFalse("mailAskBeforeSending"),
    pdf_show_photos: onUnlessFalse("pdfShowPhotos"),
    pdf_show_reported_observations: onUnlessFalse("pdfShowReportedObservations"),
    mail_body_is_html: onWhenTrue("mailBodyIsHtml"),
    pdf_show_done_observations: onWhenTrue("pdfShowDoneObservations"),
    mail_sender_display_name: textOr(record.mailSenderDisplayName, null),
    pdf_footer_text: textOr(record.pdfFooterText, null),
    pdf_footer_extra_text: textOr(record.pdfFooterExtraText, null),
    mail_default_to_json: listJson(record.mailDefaultTo),
    mail_default_cc_json: listJson(record.mailDefaultCc),
    mail_default_bcc_json: listJson(record.mailDefaultBcc),
    mail_subject_template: textOr(record.mailSubjectTemplate, ""),
    mail_body_template: textOr(record.mailBodyTemplate, ""),
    mail_signature: textOr(record.mailSignature, ""),
    pdf_photos_per_page: clampPhotosPerPage(record.pdfPhotosPerPage),
    pdf_photo_display_size: normalizePhotoDisplaySize(record.pdfPhotoDisplaySize),
  };
}
