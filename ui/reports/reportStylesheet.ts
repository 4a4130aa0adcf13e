// The style element of the HTML report: page size, margins, the footer line
// and page number as paged-media margin boxes, then the report's rules.

import type { AppSettings } from "../data/repositories/appSettingsRecord";
import { REPORT_BADGE_TONES, type ReportBadgeTone } from "./reportLabels";

export const REPORT_DEFAULT_FOOTER_TEXT = "Document généré avec Corvalinde — reproduction interdite sans accord du maître d’ouvrage.";

/** Longest footer text, in characters. */
const FOOTER_MAX_LENGTH = 420;

/** The footer: the settings' text (else the default one), then " — " and the extra text when there is one. */
export function reportFooterText(settings: Pick<AppSettings, "pdfFooterText" | "pdfFooterExtraText">): string {
  const base = (settings.pdfFooterText ?? "").trim() || REPORT_DEFAULT_FOOTER_TEXT;
  const extra = (settings.pdfFooterExtraText ?? "").trim();
  return extra === "" ? base : `${base} — ${extra}`;
}

/**
 * The text made safe inside a double-quoted CSS string of a style element:
 * line breaks as blanks, backslashes and quotes escaped, angle brackets and
 * braces replaced, NUL removed; longer than `maxLength` cut with "…".
 */
export function cssContentString(text: string, maxLength: number): string {
  const safe = text
    .replace(/\r?\n/g, " ")
    .replace(/\\/g, "\\\\")
    .replace(/"/g, '\\"')
    .replace(/</g, "‹")
    .replace(/>/g, "›")
    .replace(/\0/g, "")
    .replace(/\{/g, "(")
    .replace(/\}/g, ")");
  const characters = Array.from(safe);
  return characters.length > maxLength ? `${characters.slice(0, maxLength - 1).join("")}…` : safe;
}

const PAGE_BOX_FONT = 'font-family: Arial, Helvetica, "Segoe UI", sans-serif;';

function pageRules(footer: string): string {
  return `@page {
  size: A4;
  margin: 20mm 12mm 34mm 12mm;
  @bottom-left { content: "${footer}"; ${PAGE_BOX_FONT} font-size: 7pt; line-height: 1.25; color: #687385; vertical-align: top; text-align: left; border-top: 0.5pt solid #c5cedd; padding-top: 2pt; width: 78%; white-space: normal; word-wrap: break-word; }
  @bottom-right { content: "Page " counter(page); ${PAGE_BOX_FONT} font-size: 7.5pt; font-weight: 700; color: #344054; vertical-align: top; text-align: right; border-top: 0.5pt solid #c5cedd; padding-top: 2pt; white-space: nowrap; }
}`;
}

const toneRules = (Object.entries(REPORT_BADGE_TONES) as Array<[ReportBadgeTone, { fill: string; text: string }]>)
  .map(([tone, colors]) => `.status-${tone} { background: ${colors.fill}; color: ${colors.text}; }`)
  .join("\n");

const REPORT_RULES = `* { box-sizing: border-box; }
body { margin: 0; color: #172033; font-family: "Segoe UI", Arial, Helvetica, sans-serif; font-size: 10.5px; line-height: 1.45; }
.page-header { margin: 0 0 10px; padding-bottom: 8px; border-bottom: 1px solid #c5cedd; color: #172033; background: #fff; break-inside: avoid; page-break-inside: avoid; }
.page-header-brand { display: flex; align-items: center; gap: 12px; }
.page-header-text { flex: 1; min-width: 0; }
.header-logo-wrap { flex-shrink: 0; }
.header-logo-img { display: block; max-height: 52px; max-width: 160px; width: auto; height: auto; object-fit: contain; }
.header-title { font-size: 10px; font-weight: 700; letter-spacing: 0.02em; text-transform: uppercase; }
.header-address { margin-top: 2px; color: #485265; font-size: 9px; }
.cr-banner { display: inline-block; margin-bottom: 10px; padding: 6px 10px; background: #0f2744; color: #fff; font-weight: 700; font-size: 11px; letter-spacing: 0.04em; }
.header-block { margin-bottom: 14px; }
.info-grid { width: 100%; border-collapse: collapse; font-size: 10px; }
.info-grid th { width: 32%; text-align: left; vertical-align: top; padding: 5px 8px; border: 1px solid #d9dee8; background: #f4f6fa; color: #344054; font-weight: 700; }
.info-grid td { padding: 5px 8px; border: 1px solid #d9dee8; vertical-align: top; }
h1 { margin: 0 0 8px; color: #101828; font-size: 17px; line-height: 1.2; }
h2 { margin: 16px 0 8px; padding-bottom: 4px; border-bottom: 2px solid #0f2744; color: #0f2744; font-size: 12px; letter-spacing: 0.03em; text-transform: uppercase; }
h3 { margin: 10px 0 6px; color: #1f2937; font-size: 11px; font-weight: 700; }
.summary-line { margin: 0 0 8px; font-size: 9.5px; color: #344054; }
table { width: 100%; border-collapse: collapse; }
.participants { width: 100%; table-layout: fixed; }
.participants col.col-role { width: 24%; }
.participants col.col-address { width: 26%; }
.participants col.col-contact { width: 22%; }
.participants col.col-mark { width: 5.6%; }
.participants th { background: #eef2f7; border: 1px solid #cfd6e3; color: #172033; font-size: 8.6px; padding: 5px 3px; text-align: left; overflow-wrap: anywhere; word-break: break-word; }
.participants td { border: 1px solid #d9dee8; padding: 5px 3px; vertical-align: top; overflow-wrap: anywhere; word-break: break-word; }
.participants .mark { width: 5.6%; padding: 4px 1px; text-align: center; font-weight: 700; font-size: 8px; }
.participant-table-title { margin-top: 12px; }
.strong { font-weight: 700; }
.muted, .legend, .empty { color: #687385; }
.small { font-size: 8.8px; }
.legend { margin: 6px 0 0; font-size: 8.5px; }
.next-meeting-summoned-recap { margin-top: 12px; padding: 8px 10px; border: 1px solid #d9dee8; border-radius: 4px; background: #f8fafc; }
.next-meeting-summoned-recap .recap-intro { margin: 0 0 6px; font-size: 9px; color: #344054; }
.next-meeting-summoned-recap ul { margin: 0; padding-left: 16px; }
.next-meeting-summoned-recap li { margin: 2px 0; font-size: 9px; color: #1f2937; }
.next-meeting-summoned-recap .empty-recap { margin: 0; font-size: 9px; color: #687385; font-style: italic; }
.avoid-break { break-inside: avoid; page-break-inside: avoid; }
.section { margin-bottom: 4px; }
.participants-section { page-break-after: always; break-after: page; }
.lot-block { break-inside: avoid-page; page-break-inside: avoid; break-before: auto; page-break-before: auto; }
.lot-block > h2 { page-break-after: avoid; break-after: avoid; page-break-inside: avoid; break-inside: avoid-page; }
.company-block { margin-bottom: 10px; padding-left: 4px; border-left: 3px solid #d9dee8; }
.company-block > h3 { page-break-after: avoid; break-after: avoid; page-break-inside: avoid; break-inside: avoid-page; }
.observations { margin: 0; padding-left: 18px; page-break-before: avoid; break-before: avoid-page; }
.observations li { margin: 0 0 10px; }
.obs-line { margin-bottom: 3px; }
.meta-row { margin-top: 2px; }
.obs-inline-photos { display: grid; gap: 8px; margin: 6px 0 2px 2px; max-width: 100%; }
.obs-photo-card { break-inside: avoid; margin: 0; border: 1px solid #d9dee8; border-radius: 4px; padding: 4px; background: #fafafa; }
.obs-photo-card img { display: block; width: 100%; max-height: 140px; object-fit: contain; border-radius: 2px; }
.obs-photo-card figcaption { margin-top: 3px; color: #485265; font-size: 8px; font-weight: 600; }
.badge { display: inline-block; margin-right: 5px; margin-top: 2px; padding: 1px 6px; border-radius: 4px; font-size: 8px; font-weight: 700; }
${toneRules}
.due { color: #485265; font-size: 8.5px; font-weight: 700; }
.strike { color: #6b7280; text-decoration: line-through; }
.critical-section { background: #fffbeb; border: 1px solid #fcd34d; border-radius: 4px; padding: 10px 12px 12px; }
.critical-table th { background: #fef3c7; border: 1px solid #f59e0b; font-size: 8.5px; padding: 4px; text-align: left; }
.critical-table td { border: 1px solid #fde68a; padding: 4px; vertical-align: top; font-size: 9px; }
.crit-text { max-width: 42%; }
.next-meeting { margin-top: 18px; padding: 10px; border: 1px solid #d9dee8; border-radius: 4px; font-size: 11px; font-weight: 700; text-align: center; background: #f8fafc; }
.photos-section { page-break-before: always; }
.page-break { page-break-before: always; break-before: page; }
.photo-subsection { margin-bottom: 14px; }
.photo-grid { display: grid; gap: 10px; }
.project-cover-section { margin: 6px 0 0; page-break-after: always; break-after: page; }
.project-cover-figure { margin: 0; height: 128mm; max-height: 128mm; display: flex; align-items: center; justify-content: center; }
.project-cover-img { display: block; margin: 0 auto; max-width: 100%; max-height: 100%; width: auto; height: auto; object-fit: contain; border: 1px solid #d9dee8; border-radius: 4px; background: #fafafa; }`;

/** The content of the report's style element for these settings. */
export function reportStylesheet(settings: Pick<AppSettings, "pdfFooterText" | "pdfFooterExtraText">): string {
  return `${pageRules(cssContentString(reportFooterText(settings), FOOTER_MAX_LENGTH))}\n${REPORT_RULES}`;
}
