// The PDF of a meeting's report: model, HTML, print by the host's headless
// browser, copy into the meeting's report folder, report row, meeting status.
// The earlier reports of the meeting are retired only once the new PDF and
// its row are stored, so a failed generation keeps the report already made
// (and perhaps already sent).

import { accountAbsolutePath } from "../data/account/accountPaths";
import { getDataHost } from "../data/db/dataHost";
import { nowIso } from "../data/db/ids";
import type { Meeting } from "../data/repositories/meetingRecords";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { reportsRepository, type Report } from "../data/repositories/reportsRepository";
import { buildMeetingReportData } from "./meetingReportData";
import type { MeetingReportData } from "./meetingReportTypes";
import { reportErrorText } from "./reportErrors";
import { checkedFolderId, reportPdfFileName } from "./reportFileNames";
import { renderMeetingReportHtml } from "./reportHtml";
import { findExistingMeetingReportDocx, retireEarlierReports, samePath, storeReportPdf } from "./reportStorage";

/** True when the meeting has participant companies and its attendance was never reviewed. */
export function needsAttendanceReview(meeting: Pick<Meeting, "attendanceReviewedAt">, participantCompanyCount: number): boolean {
  if (participantCompanyCount <= 0) return false;
  return (meeting.attendanceReviewedAt ?? "").trim() === "";
}

/** Runs a step; its failure becomes an error whose message starts with `prefix`. */
async function step<T>(prefix: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    throw new Error(prefix + reportErrorText(error));
  }
}

/**
 * The Word file made alone (before any PDF) that the new report takes over:
 * the expected file when no earlier report holds it. An earlier report's
 * Word file goes with that report.
 */
async function wordFileToCarry(model: MeetingReportData, earlier: readonly Report[]): Promise<{ localDocxUri: string; docxFileName: string } | null> {
  const existing = await findExistingMeetingReportDocx(model);
  if (!existing) return null;
  const held = earlier.some((report) => report.localDocxUri !== null && samePath(report.localDocxUri, existing.localDocxUri));
  return held ? null : existing;
}

/**
 * Has the host start its browser now, while the model is built and its
 * images shrunk; gives the id to print with, or null when it could not (the
 * print then starts its own browser).
 */
function prepareBrowser(): Promise<string | null> {
  return getDataHost()
    .command<string>("prepare_pdf_print", {})
    .then((id) => (typeof id === "string" && id !== "" ? id : null))
    .catch(() => null);
}

/** Prints the HTML into a new file of cache/pdf-output/ (the host makes the folder); gives its path. */
async function printReport(meetingId: string, html: string, browser: Promise<string | null>): Promise<string> {
  const outputPath = accountAbsolutePath(`cache/pdf-output/${checkedFolderId(meetingId)}-${Date.now()}.pdf`);
  const ready = await browser;
  await step("Rendu PDF Chromium échoué: ", () => getDataHost().command("print_html_to_pdf", ready === null ? { html, outputPath } : { html, outputPath, browser: ready }));
  return outputPath;
}

async function generate(meetingId: string): Promise<Report> {
  checkedFolderId(meetingId);
  const browser = prepareBrowser();
  const model = await buildMeetingReportData(meetingId, { target: "pdf" });
  const html = renderMeetingReportHtml(model);
  const { project, meeting } = model;
  const fileName = reportPdfFileName(model);
  // The browser, started first, prints as soon as the HTML is ready; the earlier reports are read while it prints.
  const [printed, word] = await Promise.all([
    printReport(meeting.id, html, browser),
    reportsRepository.findByMeetingId(meeting.id).then((earlier) => wordFileToCarry(model, earlier)),
  ]);

  const stored = await step("Sauvegarde PDF locale échouée: ", () => storeReportPdf({ sourceUri: printed, projectId: project.id, meetingId: meeting.id, fileName }));
  const report = await step("Enregistrement rapport en base échoué: ", () =>
    reportsRepository.create({
      projectId: project.id,
      meetingId: meeting.id,
      number: meeting.number,
      title: (meeting.title ?? "").trim() || "Compte rendu de chantier",
      localPdfUri: stored.localPdfUri,
      fileName: stored.fileName,
      localDocxUri: word?.localDocxUri ?? null,
      docxFileName: word?.docxFileName ?? null,
      generatedAt: nowIso(),
      sentAt: null,
    }),
  );
  await retireEarlierReports(meeting.id, report);
  await step("Mise à jour statut réunion échouée: ", async () => {
    if (!(await meetingsRepository.update(meeting.id, { status: "pdf_generated" }))) throw new Error("Reunion introuvable");
  });
  return report;
}

/**
 * Generates the meeting's PDF report and gives its new row. Fails with one
 * plain French message naming the step that failed.
 */
export async function generateMeetingReportPdf(meetingId: string): Promise<Report> {
  try {
    return await generate(meetingId);
  } catch (error) {
    throw new Error(reportErrorText(error));
  }
}
