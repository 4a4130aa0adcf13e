// The Word file of a meeting's report: written alone into the meeting's
// report folder, or written and attached to the meeting's latest report.

import { reportsRepository, type Report } from "../data/repositories/reportsRepository";
import { buildMeetingReportData } from "./meetingReportData";
import type { MeetingReportData } from "./meetingReportTypes";
import { meetingReportFileName } from "./reportFileNames";
import { saveMeetingReportDocx } from "./reportStorage";

export interface WrittenReportDocx {
  localDocxUri: string;
  docxFileName: string;
}

/**
 * Builds the meeting's Word report (from `model`, else from a model built
 * for the PDF, photos shrunk) and writes it under its report name, replacing
 * a file of that name. Fails with the model's or the write's error.
 */
export async function generateMeetingReportDocx(meetingId: string, model?: MeetingReportData): Promise<WrittenReportDocx> {
  const data = model ?? (await buildMeetingReportData(meetingId, { target: "pdf" }));
  // The Word writer loads the first time a Word file is made.
  const { meetingReportDocxBase64 } = await import("./reportDocxBase64");
  const base64 = await meetingReportDocxBase64(data);
  const docxFileName = meetingReportFileName(data);
  const localDocxUri = await saveMeetingReportDocx({ base64, projectId: data.project.id, meetingId: data.meeting.id, fileName: docxFileName });
  return { localDocxUri, docxFileName };
}

/**
 * Writes the meeting's Word report and records it on the report `reportId`;
 * gives the updated report. Fails with "Rapport introuvable", "Rapport
 * incohérent avec la réunion", the writing's error, or "Mise à jour du
 * rapport impossible". The meeting's status is left as it is.
 */
export async function attachDocxToReport({ meetingId, reportId }: { meetingId: string; reportId: string }): Promise<Report> {
  const report = await reportsRepository.findById(reportId);
  if (!report) throw new Error("Rapport introuvable");
  if (report.meetingId !== meetingId) throw new Error("Rapport incohérent avec la réunion");
  const written = await generateMeetingReportDocx(meetingId);
  const updated = await reportsRepository.update(reportId, written);
  if (!updated) throw new Error("Mise à jour du rapport impossible");
  return updated;
}
