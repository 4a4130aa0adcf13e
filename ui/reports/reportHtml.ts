// The HTML report: one self-contained A4 document (images as data URIs, one
// style element, no script) shown in the preview and printed to PDF.
// A pure function of the model; every model text is escaped.

import { formatDateDmy } from "../data/rules/dates";
import type { MeetingReportData, ReportCriticalObservation, ReportImage, ReportLotBlock, ReportObservation } from "./meetingReportTypes";
import { annotationSvgOverlay } from "./annotationOverlay";
import { escapeHtml } from "./escapeHtml";
import { photoSizeProfile, photosPerRow } from "./photoSizes";
import { nextMeetingDateText, nextMeetingTimeText, participantsSection } from "./reportHtmlParticipants";
import { reportBadgeToneClass } from "./reportLabels";
import { observationBadges, withSubcategoryHeadings } from "./reportObservationBlocks";
import { reportStylesheet } from "./reportStylesheet";

/**
 * The document may show only what it carries: no script, no request to
 * anything (images and fonts from data: only, styles inline).
 */
export const REPORT_CONTENT_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; base-uri 'none'; form-action 'none'";

/** The escaped address of an embedded image; empty for anything but a data: image. */
function imageSource(url: string): string {
  return /^data:image\/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=]*$/.test(url) ? escapeHtml(url) : "";
}

/** Escaped text whose line breaks become line-break elements. */
function multiline(text: string): string {
  return escapeHtml(text).replace(/\r?\n/g, "<br>");
}

function struck(observation: ReportObservation): string {
  return `<span${observation.pdfStrikethrough ? ' class="strike"' : ""}>${multiline(observation.text)}</span>`;
}

function badge(value: string, label: string): string {
  return `<span class="badge ${reportBadgeToneClass(value)}">${escapeHtml(label)}</span>`;
}

type PhotoHeight = { fixed: number } | { max: number };

/** A figure with the image (and its marks over it) and the caption. */
export function reportPhotoCard(image: ReportImage, height: PhotoHeight): string {
  const fixed = "fixed" in height;
  const sizing = fixed ? `display:block;width:100%;height:${height.fixed}px;object-fit:cover;` : `display:block;max-width:100%;height:auto;max-height:${height.max}px;`;
  const img = `<img src="${imageSource(image.imageDataUrl)}" alt="" style="${sizing}border-radius:2px;">`;
  const overlay = annotationSvgOverlay(image.annotations);
  const wrapStyle = fixed ? "position:relative;display:block;width:100%;" : "position:relative;display:inline-block;max-width:100%;line-height:0;";
  const picture = overlay === "" ? img : `<div class="annotated-photo-wrap" style="${wrapStyle}">${img}${overlay}</div>`;
  return `<figure class="obs-photo-card">${picture}<figcaption>${escapeHtml(image.caption)}</figcaption></figure>`;
}

/** The project name, followed by " — " and its address when it has one. */
export function reportHeaderAddress(data: MeetingReportData): string {
  return data.projectAddress === "" ? data.project.name : `${data.project.name} — ${data.projectAddress}`;
}

function pageHeader(data: MeetingReportData): string {
  const logo = data.pdfHeaderLogoEmbed ? `<div class="header-logo-wrap"><img class="header-logo-img" src="${imageSource(data.pdfHeaderLogoEmbed.imageDataUrl)}" alt=""></div>` : "";
  const address = reportHeaderAddress(data);
  return `<header class="page-header"><div class="page-header-brand">${logo}<div class="page-header-text"><div class="header-title">Compte rendu de réunion de chantier</div><div class="header-address">${escapeHtml(address)}</div></div></div></header>`;
}

/** The label, value and emphasis of each line of the report's information table. */
export function reportInfoRows(data: MeetingReportData): Array<[string, string, boolean]> {
  const { project, meeting } = data;
  const operation = [project.name.trim(), (project.description ?? "").trim()].filter((part) => part !== "").join(" - ") || project.name;
  const nextDate = nextMeetingDateText(meeting);
  return [
    ["Opération", operation, true],
    ["Adresse", data.projectAddress || "—", false],
    ["Maître d'ouvrage", (project.clientName ?? "").trim() || (project.projectOwner ?? "").trim() || "—", false],
    ["Maître d'œuvre / pilotage", data.moePilotageLabel.trim() || "—", false],
    ["Date de réunion", formatDateDmy(meeting.meetingDate), false],
    ["Prochaine réunion", nextDate === null ? "À confirmer" : `${nextDate} à ${nextMeetingTimeText(meeting)} (sur site)`, false],
  ];
}

function headerBlock(data: MeetingReportData): string {
  const { meeting } = data;
  const rows = reportInfoRows(data);
  const grid = rows.map(([label, value, strong]) => `<tr><th>${escapeHtml(label)}</th><td${strong ? ' class="strong"' : ""}>${escapeHtml(value)}</td></tr>`).join("");
  return `<section class="header-block avoid-break"><div class="cr-banner">COMPTE RENDU DE CHANTIER N°${escapeHtml(String(meeting.number))}</div><table class="info-grid">${grid}</table></section>`;
}

function coverSection(data: MeetingReportData): string {
  if (!data.projectCoverPhotoEmbed) return "";
  return `<section class="project-cover-section"><figure class="project-cover-figure"><img class="project-cover-img" src="${imageSource(data.projectCoverPhotoEmbed.imageDataUrl)}" alt=""></figure></section>`;
}

/** A due date as DD-MM-YYYY, or as written when it is not a date. */
export function dueDateText(dueDate: string): string {
  return formatDateDmy(dueDate) || dueDate.trim();
}

function criticalSection(critical: readonly ReportCriticalObservation[]): string {
  if (critical.length === 0) return "";
  const rows = critical
    .map((o) => `<tr><td>${escapeHtml(o.lotTitle)}</td><td>${escapeHtml(o.companyTitle)}</td><td class="crit-text">${struck(o)}</td><td>${badge(o.priority, o.priorityLabel)}</td><td>${o.dueDate ? escapeHtml(dueDateText(o.dueDate)) : "—"}</td></tr>`)
    .join("");
  return `<section class="section critical-section avoid-break"><h2>Points bloquants / urgents</h2><p class="muted small">Synthèse des observations marquées bloquant, urgent ou dernier rappel (le détail reste repris par lot ci-dessous).</p><table class="critical-table"><thead><tr><th>Lot</th><th>Entreprise</th><th>Observation</th><th>Priorité</th><th>Échéance</th></tr></thead><tbody>${rows}</tbody></table></section>`;
}

function observationItem(o: ReportObservation, data: MeetingReportData): string {
  const badges = observationBadges(o).map(({ value, label }) => badge(value, label));
  if (o.dueDate) badges.push(`<span class="due">Échéance ${escapeHtml(dueDateText(o.dueDate))}</span>`);
  let photos = "";
  if (o.photos.length > 0) {
    const columns = Math.min(photosPerRow(data.settings), o.photos.length);
    const cards = o.photos.map((photo) => reportPhotoCard(photo, { max: photoSizeProfile(photo.reportDisplaySize, data.settings).pdfObservationMaxHeightPx })).join("");
    photos = `<div class="obs-inline-photos" style="grid-template-columns: repeat(${columns}, minmax(0, 1fr));">${cards}</div>`;
  }
  return `<li><div class="obs-line">${struck(o)}</div><div class="meta-row">${badges.join(" ")}</div>${photos}</li>`;
}

function lotBlock(block: ReportLotBlock, data: MeetingReportData): string {
  const companies = block.companies
    .map((company) => {
      const items = withSubcategoryHeadings(company.observations)
        .map(({ observation, subcategoryHeading }) => {
          const heading = subcategoryHeading === null ? "" : `<li class="subcategory-heading"><strong>${escapeHtml(subcategoryHeading)}</strong></li>`;
          return heading + observationItem(observation, data);
        })
        .join("");
      const title = company.title === "" ? "" : `<h3>${escapeHtml(company.title)}</h3>`;
      return `<div class="company-block avoid-break">${title}<ul class="observations">${items}</ul></div>`;
    })
    .join("");
  return `<section class="section lot-block"><h2>${escapeHtml(block.title)}</h2>${companies}</section>`;
}

function observationsSection(data: MeetingReportData): string {
  const blocks = data.observationLotBlocks;
  if (blocks.length === 0) return `<section class="section"><h2>Observations</h2><p class="empty">Aucune observation incluse au compte rendu.</p></section>`;
  const others = blocks.filter((block) => block.group !== "enterprise");
  const enterprises = blocks.filter((block) => block.group === "enterprise");
  const breakBetween = others.length > 0 && enterprises.length > 0 ? '<div class="page-break"></div>' : "";
  return [...others.map((b) => lotBlock(b, data)), breakBetween, ...enterprises.map((b) => lotBlock(b, data))].join("");
}

function generalPhotosSection(data: MeetingReportData): string {
  if (data.generalPhotos.length === 0) return "";
  const cards = data.generalPhotos.map((photo) => reportPhotoCard(photo, { fixed: photoSizeProfile(photo.reportDisplaySize, data.settings).pdfGeneralHeightPx })).join("");
  return `<section class="photos-section"><h2>Photos</h2><div class="photo-subsection"><h3>Photos générales de réunion</h3><div class="photo-grid" style="grid-template-columns: repeat(${photosPerRow(data.settings)}, 1fr);">${cards}</div></div></section>`;
}

/** The report's closing sentence about the next meeting. */
export function nextMeetingClosingText(meeting: MeetingReportData["meeting"]): string {
  const date = nextMeetingDateText(meeting);
  return date === null ? "Date de prochaine réunion non renseignée." : `Prochaine réunion le ${date} à ${nextMeetingTimeText(meeting)} sur site.`;
}

function closingLine(data: MeetingReportData): string {
  return `<p class="next-meeting">${escapeHtml(nextMeetingClosingText(data.meeting))}</p>`;
}

/** "Compte rendu de réunion — <project> — <DD-MM-YYYY>" */
export function reportTitle(data: MeetingReportData): string {
  return `Compte rendu de réunion — ${data.project.name} — ${formatDateDmy(data.meeting.meetingDate)}`;
}

/** The whole HTML document of the report; its title (the PDF's document title) is the report's. */
export function renderMeetingReportHtml(data: MeetingReportData): string {
  const title = reportTitle(data);
  const main = [
    pageHeader(data),
    `<h1>${escapeHtml(title)}</h1>`,
    headerBlock(data),
    coverSection(data),
    participantsSection(data.participants, data.meeting),
    criticalSection(data.criticalObservations),
    observationsSection(data),
    generalPhotosSection(data),
    closingLine(data),
  ].join("");
  return `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><meta http-equiv="Content-Security-Policy" content="${escapeHtml(REPORT_CONTENT_POLICY)}"><style>${reportStylesheet(data.settings)}</style></head><body><main>${main}</main></body></html>`;
}
