// The pieces the Word report is made of: paragraphs, runs, headings, notes,
// badges, table cells and pictures, with the report's fonts and colours.
// Sizes are half-points, spacings and indents twips, borders eighths of a
// point, pictures pixels at 96 per inch, widths of tables and cells percent.

import { AlignmentType, BorderStyle, ImageRun, Paragraph, ShadingType, Table, TableCell, TextRun, VerticalAlign, WidthType, type IParagraphOptions, type IRunOptions } from "docx";
import type { ReportImage } from "./meetingReportTypes";
import { REPORT_BADGE_TONES, type ReportBadgeTone } from "./reportLabels";

export const REPORT_DOCX_FONT = "Segoe UI";

export const REPORT_DOCX_COLORS = {
  body: "172033",
  muted: "687385",
  muted2: "485265",
  heading: "0F2744",
  border: "D9DEE8",
  borderStrong: "C5CEDD",
  tableHead: "EEF2F7",
  criticalBg: "FFFBEB",
  criticalHead: "FEF3C7",
  nextMeetingBg: "F8FAFC",
  label: "344054",
  title: "101828",
  subheading: "1F2937",
  labelCell: "F4F6FA",
  struck: "6B7280",
  observationPhotoCell: "FAFAFA",
  generalPhotoCell: "FFFFFF",
} as const;

/** Fill and text colour of each badge tone, as RGB hex without "#". */
export const REPORT_DOCX_BADGE_COLORS: Record<ReportBadgeTone, { fill: string; text: string }> = Object.fromEntries(
  Object.entries(REPORT_BADGE_TONES).map(([tone, { fill, text }]) => [tone, { fill: fill.slice(1).toUpperCase(), text: text.slice(1).toUpperCase() }]),
) as Record<ReportBadgeTone, { fill: string; text: string }>;

export const REPORT_BULLET_REFERENCE = "report-obs-bullet";

/** A run in the report's font; the body size and colour unless told otherwise. */
export function docxRun(text: string, options: Omit<IRunOptions, "text" | "font"> = {}): TextRun {
  return new TextRun({ size: 20, color: REPORT_DOCX_COLORS.body, ...options, text, font: REPORT_DOCX_FONT });
}

export const solidFill = (fill: string) => ({ type: ShadingType.CLEAR, color: "auto", fill });

export interface DocxParagraphOptions {
  alignment?: (typeof AlignmentType)[keyof typeof AlignmentType];
  spacing?: { before?: number; after?: number };
  indent?: { left?: number };
  pageBreakBefore?: boolean;
  bullet?: boolean;
  bottomRule?: boolean;
}

/** A paragraph; texts become body runs. */
export function docxParagraph(children: ReadonlyArray<string | TextRun | ImageRun>, options: DocxParagraphOptions = {}): Paragraph {
  const paragraph: IParagraphOptions = {
    children: children.map((child) => (typeof child === "string" ? docxRun(child) : child)),
    alignment: options.alignment,
    spacing: options.spacing,
    indent: options.indent,
    pageBreakBefore: options.pageBreakBefore || undefined,
    numbering: options.bullet ? { reference: REPORT_BULLET_REFERENCE, level: 0 } : undefined,
    border: options.bottomRule ? { bottom: { style: BorderStyle.SINGLE, size: 12, color: REPORT_DOCX_COLORS.heading, space: 2 } } : undefined,
  };
  return new Paragraph(paragraph);
}

/** One run per line of the text (CR LF or LF), each after a line break but the first. */
export function docxTextRuns(text: string, options: { size?: number; color?: string; strike?: boolean } = {}): TextRun[] {
  return text.split(/\r?\n/).map((line, index) => docxRun(line, { size: options.size ?? 20, color: options.color ?? REPORT_DOCX_COLORS.body, strike: options.strike || undefined, break: index > 0 ? 1 : undefined }));
}

export function docxSectionHeading(title: string, pageBreakBefore = false): Paragraph {
  return docxParagraph([docxRun(title.toUpperCase(), { bold: true, size: 24, color: REPORT_DOCX_COLORS.heading })], { spacing: { before: 280, after: 120 }, bottomRule: true, pageBreakBefore });
}

export function docxSubheading(text: string): Paragraph {
  return docxParagraph([docxRun(text, { bold: true, size: 22, color: REPORT_DOCX_COLORS.subheading })], { spacing: { before: 160, after: 80 } });
}

/** A muted line: size 17 and italic unless told otherwise. */
export function docxNote(text: string, options: { size?: number; italic?: boolean } = {}): Paragraph {
  return docxParagraph([docxRun(text, { size: options.size ?? 17, color: REPORT_DOCX_COLORS.muted2, italics: options.italic ?? true })]);
}

export function docxBadge(label: string, tone: ReportBadgeTone): TextRun {
  const colors = REPORT_DOCX_BADGE_COLORS[tone];
  return docxRun(` ${label} `, { size: 16, bold: true, color: colors.text, shading: solidFill(colors.fill) });
}

export const percent = (size: number) => ({ size, type: WidthType.PERCENTAGE });

const cellBorder = { style: BorderStyle.SINGLE, size: 1, color: REPORT_DOCX_COLORS.border };

export function docxCell(children: ReadonlyArray<Paragraph | Table>, options: { width?: number; columnSpan?: number; fill?: string } = {}): TableCell {
  return new TableCell({
    children: children.length > 0 ? children : [new Paragraph({})],
    width: options.width === undefined ? undefined : percent(options.width),
    columnSpan: options.columnSpan,
    shading: options.fill === undefined ? undefined : solidFill(options.fill),
    margins: { top: 80, bottom: 80, left: 100, right: 100 },
    borders: { top: cellBorder, bottom: cellBorder, left: cellBorder, right: cellBorder },
    verticalAlign: VerticalAlign.TOP,
  });
}

const BASE64_DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const BASE64_VALUES = new Map([...BASE64_DIGITS].map((digit, value) => [digit, value]));

/** Standard base64 decoded leniently: characters outside the alphabet (and "=") skipped, a broken tail dropped. */
export function decodeBase64Leniently(text: string): Uint8Array {
  const out = new Uint8Array(Math.floor((text.length * 3) / 4));
  let length = 0;
  let bits = 0;
  let bitCount = 0;
  for (const char of text) {
    const value = BASE64_VALUES.get(char);
    if (value === undefined) continue;
    bits = ((bits << 6) | value) & 0xffffff;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out[length++] = (bits >> bitCount) & 0xff;
    }
  }
  return out.slice(0, length);
}

/** A centred picture drawn at exactly width × height pixels. */
export function docxReportImage(image: Pick<ReportImage, "base64" | "imageType">, width: number, height: number): Paragraph {
  const picture = new ImageRun({ type: image.imageType, data: decodeBase64Leniently(image.base64), transformation: { width, height } });
  return docxParagraph([picture], { alignment: AlignmentType.CENTER });
}
