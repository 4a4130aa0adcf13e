// The inspection document in Word: the printed document's content as
// paragraphs and tables. Sizes are half-points, spacings twips, borders
// eighths of a point, pictures pixels at 96 per inch, widths percent.
// Texts go to the writer as they are (the writer escapes them).

import { AlignmentType, BorderStyle, Document, Footer, ImageRun, PageNumber, Paragraph, Table, TableCell, TableRow, TextRun } from "docx";
import { getFileOps } from "../../data/account/fileOps";
import type { ReportImageType } from "../../reports/meetingReportTypes";
import { percent, solidFill } from "../../reports/reportDocxBlocks";
import { ensurePdfImageCacheDir, runImageOptimization } from "../../reports/reportImages";
import type { OprDocumentData, OprDocumentObservation } from "./oprDocumentData";
import { oprPhotoCaption, oprReservationHeading, oprReservationsHeading } from "./oprDocumentHtml";
import { latestOprControlEvent, OPR_DOCUMENT_TITLES } from "./oprDocumentPlan";
import { oprControlDecision, oprDateText, oprDateTimeText } from "./oprDocumentText";

/** One picture ready for the writer. */
export interface OprWordImage {
  bytes: Uint8Array;
  type: ReportImageType;
}

/** Stored path → picture; a path that could not be read has no entry. */
export type OprImageTable = Map<string, OprWordImage>;

const WORD_TYPES = new Map<string, ReportImageType>([
  ["png", "png"],
  ["gif", "gif"],
  ["bmp", "bmp"],
  ["jpg", "jpg"],
  ["jpeg", "jpg"],
]);

/** Box and quality of the JPEG copy of a picture the writer cannot take as it is. */
const WORD_CONVERSION_TARGET = { maxWidth: 1600, maxHeight: 1600, quality: 0.85 };

/** A JPEG copy of the picture made by the host (WebP and the other formats Word cannot show), read and then removed. */
async function convertedToJpeg(path: string): Promise<Uint8Array> {
  const copy = await runImageOptimization(path, WORD_CONVERSION_TARGET, await ensurePdfImageCacheDir());
  try {
    return await getFileOps().readFile(copy);
  } finally {
    await getFileOps()
      .remove(copy, false)
      .catch(() => undefined);
  }
}

async function wordImage(path: string): Promise<OprWordImage> {
  const extension = /\.([A-Za-z0-9]+)$/.exec(path)?.[1].toLowerCase() ?? "";
  const type = WORD_TYPES.get(extension);
  if (type !== undefined) return { bytes: await getFileOps().readFile(path), type };
  return { bytes: await convertedToJpeg(path), type: "jpg" };
}

/**
 * The pictures at the paths, all read together: PNG, GIF, BMP and JPEG as
 * they are, any other format (WebP) as a JPEG copy, so that Word never gets
 * bytes labelled with another format. A path that cannot be read or
 * converted is left out. Never fails.
 */
export async function loadImageBytes(paths: readonly string[]): Promise<OprImageTable> {
  const table: OprImageTable = new Map();
  await Promise.all(
    paths.map(async (path) => {
      try {
        table.set(path, await wordImage(path));
      } catch {
        // Left out: the document is made without this picture.
      }
    }),
  );
  return table;
}

const TEXT_COLOR = "172B3A";
const TITLE_COLOR = "173F5F";
const LABEL_FILL = "EAF2F6";

const PARAGRAPH_KINDS = {
  heading: { before: 80, bold: true, size: 34, color: TITLE_COLOR },
  section: { before: 260, bold: true, size: 26, color: TITLE_COLOR },
  subsection: { before: 180, bold: true, size: 22, color: TEXT_COLOR },
  bold: { before: 80, bold: true, size: 20, color: TEXT_COLOR },
  plain: { before: 80, bold: false, size: 20, color: TEXT_COLOR },
} as const;

function paragraph(kind: keyof typeof PARAGRAPH_KINDS, text: string): Paragraph {
  const { before, bold, size, color } = PARAGRAPH_KINDS[kind];
  return new Paragraph({ spacing: { before, after: 100 }, children: [new TextRun({ text, bold: bold || undefined, size, color })] });
}

function picture(image: OprWordImage, width: number, height: number): Paragraph {
  return new Paragraph({ children: [new ImageRun({ type: image.type, data: image.bytes, transformation: { width, height } })] });
}

const border = { style: BorderStyle.SINGLE, size: 1, color: "B8C9D3" };

function cell(text: string | null | undefined, width: number, header = false): TableCell {
  return new TableCell({
    width: percent(width),
    shading: header ? solidFill(LABEL_FILL) : undefined,
    borders: { top: border, bottom: border, left: border, right: border },
    children: [new Paragraph({ children: [new TextRun({ text: (text ?? "") === "" ? "Non renseigné" : text!, bold: header || undefined, size: 18 })] })],
  });
}

function keyValueTable(pairs: ReadonlyArray<[string, string | null | undefined]>): Table {
  return new Table({ width: percent(100), rows: pairs.map(([label, value]) => new TableRow({ children: [cell(label, 32, true), cell(value, 50)] })) });
}

function participantTable(data: OprDocumentData): Table {
  const head = new TableRow({ children: ["Nom", "Organisation", "Qualité", "Présence"].map((text) => cell(text, 25, true)) });
  const rows = data.participants.map(
    (p) => new TableRow({ children: [p.name, p.companyName, p.role, p.attendance + ((p.representedBy ?? "") !== "" ? ` par ${p.representedBy}` : "")].map((text) => cell(text, 25)) }),
  );
  return new Table({ width: percent(100), rows: [head, ...rows] });
}

type Block = Paragraph | Table;

function proposal(data: OprDocumentData): Block[] {
  if (data.documentType !== "reception_proposal") return [];
  const { session } = data;
  return [
    paragraph("section", "Proposition du maître d’œuvre"),
    paragraph("bold", (session.receptionProposal ?? "") !== "" ? session.receptionProposal! : "Non renseignée"),
    paragraph("plain", `Date d’achèvement proposée : ${oprDateText(session.proposedCompletionAt)}`),
    paragraph("bold", "La décision de réception appartient au maître d’ouvrage."),
  ];
}

function controlTable(observation: OprDocumentObservation): Table {
  const event = latestOprControlEvent(observation);
  const declared = (observation.enterpriseResponse ?? "") !== "" ? observation.enterpriseResponse : observation.correction;
  const when = (observation.liftedAt ?? "") !== "" ? observation.liftedAt : (event?.occurredAt ?? null);
  return keyValueTable([
    ["Correction déclarée", declared],
    ["Contrôle", event?.comment],
    ["Décision", oprControlDecision(observation.status)],
    ["Date", oprDateText(when)],
    ["Contrôleur", event?.controllerName],
  ]);
}

function reservation(observation: OprDocumentObservation, data: OprDocumentData, images: OprImageTable): Block[] {
  const photos = observation.media.flatMap((media) => {
    const image = images.get(media.uri);
    return image === undefined ? [] : [picture(image, 420, 280), paragraph("plain", oprPhotoCaption(media))];
  });
  return [
    paragraph("subsection", oprReservationHeading(observation)),
    keyValueTable([
      ["Lot", observation.lotLabel],
      ["Localisation", observation.location],
      ["Constat", observation.finding],
      ["Correction demandée", observation.correction],
      ["Référence contractuelle", observation.contractualReference],
      ["Échéance", oprDateText(observation.dueAt)],
    ]),
    ...(data.documentType === "pv_reserve_lifting" ? [controlTable(observation)] : []),
    ...photos,
  ];
}

function body(data: OprDocumentData, versionNumber: number, images: OprImageTable): Block[] {
  const { project, session } = data;
  const logo = data.logo === null ? undefined : images.get(data.logo.uri);
  return [
    ...(logo === undefined ? [] : [picture(logo, 170, 60)]),
    paragraph("heading", OPR_DOCUMENT_TITLES[data.documentType]),
    keyValueTable([
      ["Opération", project.name],
      ["Référence marché", project.reference],
      ["Adresse", project.address],
      ["Session", session.reference],
      ["Date", oprDateText(session.scheduledAt)],
      ["Périmètre", session.inspectionScope],
      ["Maître d’ouvrage", project.projectOwner],
      ["Maître d’œuvre", project.projectManager],
      ...((data.companyName ?? "") !== "" ? [["Entreprise", data.companyName] as [string, string]] : []),
    ]),
    paragraph("section", "Participants"),
    participantTable(data),
    paragraph("section", "État de l’opération"),
    keyValueTable([
      ["Travaux", session.workState],
      ["Essais et contrôles", session.testsState],
      ["DOE", session.doeState],
      ["Nettoyage", session.cleaningState],
      ["Repli de chantier", session.siteClearanceState],
    ]),
    ...proposal(data),
    paragraph("section", oprReservationsHeading(data)),
    ...(data.observations.length === 0 ? [paragraph("plain", "Aucune réserve dans ce périmètre.")] : []),
    ...data.observations.flatMap((observation) => reservation(observation, data, images)),
    paragraph("plain", `Version ${versionNumber} — générée le ${oprDateTimeText(data.generatedAt)}. Empreinte SHA-256 enregistrée dans Corvalinde.`),
  ];
}

/** The Word document of the version: one A4 section (the writer's defaults), its footer holding the page number. */
export function buildOprDocumentDocx(data: OprDocumentData, versionNumber: number, images: OprImageTable = new Map()): Document {
  const footer = new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun("Corvalinde — Document OPR — Page "), new TextRun({ children: [PageNumber.CURRENT] })] });
  return new Document({
    sections: [{ footers: { default: new Footer({ children: [footer] }) }, children: body(data, versionNumber, images) }],
  });
}
