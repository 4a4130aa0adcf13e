// The Word report: the same content, in the same order, as the HTML report,
// made of the report's own Word blocks. A pure function of the model.

import { AlignmentType, BorderStyle, Document, Footer, LevelFormat, PageNumber, PageOrientation, Paragraph, Tab, Table, TableRow, TabStopType, TextRun } from "docx";
import { annotationLabels } from "../data/rules/photoAnnotations";
import type { MeetingReportData, ReportCriticalObservation, ReportImage, ReportLotBlock, ReportObservation } from "./meetingReportTypes";
import { photoSizeProfile, photosPerRow } from "./photoSizes";
import { REPORT_BULLET_REFERENCE, REPORT_DOCX_COLORS, REPORT_DOCX_FONT, docxBadge, docxCell, docxNote, docxParagraph, docxReportImage, docxRun, docxSectionHeading, docxSubheading, docxTextRuns, percent, solidFill } from "./reportDocxBlocks";
import { docxParticipantsSection } from "./reportDocxParticipants";
import { dueDateText, nextMeetingClosingText, reportHeaderAddress, reportInfoRows, reportTitle } from "./reportHtml";
import { reportBadgeTone } from "./reportLabels";
import { observationBadges, withSubcategoryHeadings } from "./reportObservationBlocks";

type Block = Paragraph | Table;

export const DEFAULT_DOCX_FOOTER_TEXT = "Document généré avec Corvalinde — reproduction interdite sans accord du maître d'ouvrage.";

/** The footer's text: the settings' own (else the default), then " — " and the extra text when there is one. Never cut. */
export function docxFooterText(settings: MeetingReportData["settings"]): string {
  const main = (settings.pdfFooterText ?? "").trim() || DEFAULT_DOCX_FOOTER_TEXT;
  const extra = (settings.pdfFooterExtraText ?? "").trim();
  return extra === "" ? main : `${main} — ${extra}`;
}

function footer(data: MeetingReportData): Footer {
  const pageLabel = { size: 15, bold: true, color: REPORT_DOCX_COLORS.label, font: REPORT_DOCX_FONT };
  return new Footer({
    children: [
      new Paragraph({
        border: { top: { style: BorderStyle.SINGLE, size: 1, color: REPORT_DOCX_COLORS.borderStrong } },
        spacing: { before: 80 },
        tabStops: [{ type: TabStopType.RIGHT, position: 9026 }],
        children: [
          docxRun(docxFooterText(data.settings), { size: 14, italics: true, color: REPORT_DOCX_COLORS.muted }),
          new TextRun({ ...pageLabel, children: [new Tab(), "Page "] }),
          new TextRun({ ...pageLabel, children: [PageNumber.CURRENT] }),
        ],
      }),
    ],
  });
}

function pageHeader(data: MeetingReportData): Block[] {
  const logo = data.pdfHeaderLogoEmbed ? [docxReportImage(data.pdfHeaderLogoEmbed, 160, 52)] : [];
  return [
    ...logo,
    docxParagraph([docxRun("COMPTE RENDU DE RÉUNION DE CHANTIER", { bold: true, size: 18, color: REPORT_DOCX_COLORS.body })]),
    docxParagraph([docxRun(reportHeaderAddress(data), { size: 17, color: REPORT_DOCX_COLORS.muted2 })]),
    docxParagraph([], { spacing: { after: 120 }, bottomRule: true }),
  ];
}

function titleAndBanner(data: MeetingReportData): Block[] {
  const banner = docxRun(`  COMPTE RENDU DE CHANTIER N°${data.meeting.number}  `, { bold: true, size: 22, color: "FFFFFF", shading: solidFill(REPORT_DOCX_COLORS.heading) });
  return [
    docxParagraph([docxRun(reportTitle(data), { bold: true, size: 34, color: REPORT_DOCX_COLORS.title })], { spacing: { after: 160 } }),
    docxParagraph([banner], { spacing: { after: 160 } }),
  ];
}

function infoTable(data: MeetingReportData): Table {
  const rows = reportInfoRows(data).map(
    ([label, value]) =>
      new TableRow({
        children: [
          docxCell([docxParagraph([docxRun(label, { bold: true, size: 17, color: REPORT_DOCX_COLORS.label })])], { width: 32, fill: REPORT_DOCX_COLORS.labelCell }),
          docxCell([docxParagraph([docxRun(value, { size: 17, color: undefined })])], { width: 68 }),
        ],
      }),
  );
  return new Table({ width: percent(100), rows });
}

function observationText(o: ReportObservation) {
  return docxTextRuns(o.text, { size: 20, strike: o.pdfStrikethrough, color: o.pdfStrikethrough ? REPORT_DOCX_COLORS.struck : REPORT_DOCX_COLORS.body });
}

function criticalSection(critical: readonly ReportCriticalObservation[], pageBreakBefore: boolean): Block[] {
  if (critical.length === 0) return [];
  const head = new TableRow({ children: ["Lot", "Entreprise", "Observation", "Priorité", "Échéance"].map((text) => docxCell([docxParagraph([docxRun(text, { bold: true, size: 16 })])], { fill: REPORT_DOCX_COLORS.criticalHead })) });
  const rows = critical.map(
    (o) =>
      new TableRow({
        children: [
          docxCell([docxParagraph([o.lotTitle])]),
          docxCell([docxParagraph([o.companyTitle])]),
          docxCell([docxParagraph(observationText(o))]),
          docxCell([docxParagraph([docxBadge(o.priorityLabel, reportBadgeTone(o.priority))])]),
          docxCell([docxParagraph([o.dueDate ? dueDateText(o.dueDate) : "—"])]),
        ],
      }),
  );
  const inner = new Table({ width: percent(100), rows: [head, ...rows] });
  return [
    docxSectionHeading("Points bloquants / urgents", pageBreakBefore),
    docxNote("Synthèse des observations marquées bloquant, urgent ou dernier rappel (le détail reste repris par lot ci-dessous)."),
    new Table({ width: percent(100), rows: [new TableRow({ children: [docxCell([inner, new Paragraph({})], { fill: REPORT_DOCX_COLORS.criticalBg })] })] }),
    docxParagraph([], { spacing: { after: 120 } }),
  ];
}

/** The picture at the given box, its caption, and the line of its annotation labels when it has any. */
function photoCard(image: ReportImage, width: number, height: number): Paragraph[] {
  const labels = annotationLabels(image.annotations);
  return [
    docxReportImage(image, width, height),
    docxParagraph([docxRun(image.caption, { size: 16, bold: true, color: REPORT_DOCX_COLORS.muted2 })]),
    ...(labels.length === 0 ? [] : [docxParagraph([docxRun(`Annotations : ${labels.join(" · ")}`, { size: 15, italics: true, color: REPORT_DOCX_COLORS.muted })])]),
  ];
}

function observationBlocks(o: ReportObservation, data: MeetingReportData): Block[] {
  const badges = observationBadges(o).map(({ value, label }) => docxBadge(label, reportBadgeTone(value)));
  if (o.dueDate) badges.push(docxRun(`  Échéance ${dueDateText(o.dueDate)}`, { size: 16, bold: true, color: REPORT_DOCX_COLORS.muted2 }));
  const photos = o.photos.map((photo) => {
    const profile = photoSizeProfile(photo.reportDisplaySize, data.settings);
    const cell = docxCell(photoCard(photo, profile.docxObservationWidth, profile.docxObservationHeight), { fill: REPORT_DOCX_COLORS.observationPhotoCell });
    return new Table({ width: percent(95), rows: [new TableRow({ children: [cell] })] });
  });
  return [
    docxParagraph(observationText(o), { bullet: true, spacing: { after: 40 } }),
    ...(badges.length === 0 ? [] : [docxParagraph(badges, { indent: { left: 360 }, spacing: { after: 80 } })]),
    ...photos,
  ];
}

function lotBlock(block: ReportLotBlock, data: MeetingReportData, pageBreakBefore: boolean): Block[] {
  return [
    docxSectionHeading(block.title, pageBreakBefore),
    ...block.companies.flatMap((company) => [
      ...(company.title === "" ? [] : [docxSubheading(company.title)]),
      ...withSubcategoryHeadings(company.observations).flatMap(({ observation, subcategoryHeading }) => [
        ...(subcategoryHeading === null ? [] : [docxParagraph([new TextRun({ text: subcategoryHeading, bold: true, color: REPORT_DOCX_COLORS.muted })], { spacing: { before: 120, after: 60 } })]),
        ...observationBlocks(observation, data),
      ]),
    ]),
  ];
}

/** The lots: owner and project management first, then the enterprises, the first of which always starts a page. */
function observationsSection(data: MeetingReportData, firstBreaks: boolean): Block[] {
  const blocks = data.observationLotBlocks;
  if (blocks.length === 0) return [docxSectionHeading("Observations"), docxNote("Aucune observation incluse au compte rendu.", { italic: true })];
  const others = blocks.filter((block) => block.group !== "enterprise");
  const enterprises = blocks.filter((block) => block.group === "enterprise");
  return [...others.flatMap((block, index) => lotBlock(block, data, index === 0 && firstBreaks)), ...enterprises.flatMap((block, index) => lotBlock(block, data, index === 0))];
}

function generalPhotosSection(data: MeetingReportData): Block[] {
  const photos = data.generalPhotos;
  if (photos.length === 0) return [];
  const perRow = photosPerRow(data.settings);
  const width = Math.floor(100 / perRow);
  const rows: TableRow[] = [];
  for (let start = 0; start < photos.length; start += perRow) {
    const cells = photos.slice(start, start + perRow).map((photo) => {
      const profile = photoSizeProfile(photo.reportDisplaySize, data.settings);
      return docxCell(photoCard(photo, profile.docxGeneralWidth, profile.docxGeneralHeight), { width, fill: REPORT_DOCX_COLORS.generalPhotoCell });
    });
    rows.push(new TableRow({ children: cells }));
  }
  return [docxSectionHeading("Photos", true), docxSubheading("Photos générales de réunion"), new Table({ width: percent(100), rows })];
}

function nextMeetingBox(data: MeetingReportData): Table {
  const line = docxParagraph([docxRun(nextMeetingClosingText(data.meeting), { bold: true, size: 22, color: REPORT_DOCX_COLORS.body })], { alignment: AlignmentType.CENTER });
  return new Table({ width: percent(100), rows: [new TableRow({ children: [docxCell([line], { fill: REPORT_DOCX_COLORS.nextMeetingBg })] })] });
}

function body(data: MeetingReportData): Block[] {
  const hasCover = data.projectCoverPhotoEmbed !== null;
  const hasParticipants = data.participants.length > 0;
  const hasCritical = data.criticalObservations.length > 0;
  return [
    ...pageHeader(data),
    ...titleAndBanner(data),
    infoTable(data),
    ...(data.projectCoverPhotoEmbed ? [docxReportImage(data.projectCoverPhotoEmbed, 480, 360)] : []),
    ...docxParticipantsSection(data.participants, data.meeting, hasCover),
    ...criticalSection(data.criticalObservations, hasCover || hasParticipants),
    ...observationsSection(data, !hasCritical && (hasCover || hasParticipants)),
    ...generalPhotosSection(data),
    nextMeetingBox(data),
  ];
}

/** The Word document of the report, ready to be packed. */
export function buildMeetingReportDocx(data: MeetingReportData): Document {
  return new Document({
    title: reportTitle(data),
    creator: "Corvalinde",
    styles: { default: { document: { run: { font: REPORT_DOCX_FONT, size: 20, color: REPORT_DOCX_COLORS.body } } } },
    numbering: {
      config: [
        {
          reference: REPORT_BULLET_REFERENCE,
          levels: [{ level: 0, format: LevelFormat.BULLET, text: "•", alignment: AlignmentType.LEFT, style: { paragraph: { indent: { left: 360, hanging: 180 } } } }],
        },
      ],
    },
    sections: [
      {
        properties: {
          page: {
            size: { width: 11906, height: 16838, orientation: PageOrientation.PORTRAIT },
            margin: { top: 1134, right: 680, bottom: 1200, left: 680, header: 0, footer: 680, gutter: 0 },
          },
        },
        footers: { default: footer(data) },
        children: body(data),
      },
    ],
  });
}
