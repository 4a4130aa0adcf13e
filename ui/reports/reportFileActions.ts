// What the user does with a report's files: check them, open them, save a
// copy elsewhere, show them in the file manager, read the PDF for a preview,
// and mark the report as sent.

import { getDataHost } from "../data/db/dataHost";
import { nowIso } from "../data/db/ids";
import { copyFile, getFileInfo, getFileOps, normalizePath } from "../data/account/fileOps";
import { reportsRepository, type Report } from "../data/repositories/reportsRepository";
import { save } from "../platform/dialog";
import { openPath, revealItemInDir } from "../platform/opener";
import { reportErrorText } from "./reportErrors";

/** How long a PDF opened in a window of the program keeps its address. */
const OPENED_PDF_URL_LIFETIME_MS = 30_000;

/**
 * The absolute form of a stored path for the host's commands and services:
 * an absolute path as it is ("\\" read as "/"), any other path joined to the
 * application configuration folder.
 */
export async function toNativeAbsolutePath(path: string): Promise<string> {
  const text = normalizePath(path);
  if (text.startsWith("/")) return text;
  const host = getDataHost();
  return host.joinPath(await host.configDir(), text);
}

/** Passes when a file (not a folder) is at the path or can be read whole; else fails with "<label> introuvable (<path>). <reason>". */
export async function assertFileExists(path: string, label: string): Promise<void> {
  const info = await getFileInfo(path);
  if (info.exists && !info.isDirectory) return;
  try {
    await getFileOps().readFile(path);
  } catch (error) {
    throw new Error(`${label} introuvable (${path}). ${reportErrorText(error)}`);
  }
}

export function assertReportPdfExists(report: Report): Promise<void> {
  return assertFileExists(report.localPdfUri, "Le fichier PDF local");
}

/** The report's Word file, checked; fails when it has none or it is gone. */
export async function requireReportDocx(report: Report): Promise<string> {
  const path = (report.localDocxUri ?? "").trim();
  if (path === "") throw new Error("Le fichier Word n'a pas encore été généré.");
  await assertFileExists(report.localDocxUri!, "Le fichier Word local");
  return report.localDocxUri!;
}

/** An object address of PDF bytes (the caller revokes it). */
export function pdfBytesObjectUrl(bytes: Uint8Array): string {
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/pdf" }));
}

async function pdfObjectUrl(path: string): Promise<string> {
  return pdfBytesObjectUrl(await getFileOps().readFile(path));
}

/** The bytes of the report's PDF, checked first. */
export async function readReportPdfBytes(report: Report): Promise<Uint8Array> {
  await assertReportPdfExists(report);
  return getFileOps().readFile(report.localPdfUri);
}

/** An object address of the report's PDF (the caller revokes it). */
export async function reportPdfBlobUrl(report: Report): Promise<string> {
  return pdfBytesObjectUrl(await readReportPdfBytes(report));
}

/** Asks where to save a copy of the file, in a dialog titled "Enregistrer le <filterName>"; false when it is cancelled. */
export async function saveFileCopyAs(options: { sourceUri: string; defaultFileName: string; extension: string; filterName: string }): Promise<boolean> {
  const target = await save({
    title: `Enregistrer le ${options.filterName}`,
    defaultPath: options.defaultFileName,
    filters: [{ name: options.filterName, extensions: [options.extension] }],
  });
  if (target === null) return false;
  await copyFile({ from: options.sourceUri, to: target });
  return true;
}

export async function saveReportPdfAs(report: Report): Promise<boolean> {
  await assertReportPdfExists(report);
  return saveFileCopyAs({ sourceUri: report.localPdfUri, defaultFileName: report.fileName, extension: "pdf", filterName: "PDF" });
}

export async function saveReportDocxAs(report: Report): Promise<boolean> {
  const path = await requireReportDocx(report);
  return saveFileCopyAs({ sourceUri: path, defaultFileName: report.docxFileName || "compte-rendu.docx", extension: "docx", filterName: "Word" });
}

/** Shows the file selected in the file manager. */
export function revealInFolder(path: string): Promise<void> {
  return revealItemInDir(path);
}

/**
 * Opens the PDF with the desktop's PDF program; failing that, in a window of
 * the program; failing that, shows it in its folder.
 */
export async function openReportPdf(report: Report): Promise<void> {
  await assertReportPdfExists(report);
  try {
    await openPath(report.localPdfUri);
    return;
  } catch {
    // The program's own window below.
  }
  try {
    const url = await pdfObjectUrl(report.localPdfUri);
    const opened = window.open(url, "_blank");
    if (opened) {
      opened.opener = null;
      setTimeout(() => URL.revokeObjectURL(url), OPENED_PDF_URL_LIFETIME_MS);
      return;
    }
    URL.revokeObjectURL(url);
  } catch {
    // The folder below.
  }
  await revealInFolder(report.localPdfUri);
}

export async function openReportDocx(report: Report): Promise<void> {
  await openPath(await requireReportDocx(report));
}

/** Stamps the report as sent now; null when it is gone. */
export function markReportSent(reportId: string): Promise<Report | null> {
  return reportsRepository.update(reportId, { sentAt: nowIso() });
}
