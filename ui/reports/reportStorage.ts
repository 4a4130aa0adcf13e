// The report files kept in a meeting's report folder: storing a printed PDF
// there, finding a Word file made before any PDF, and retiring the earlier
// reports once a new one is stored.

import { deleteFilesQuietly } from "../data/account/accountFiles";
import { accountAbsolutePath } from "../data/account/accountPaths";
import { copyFile, getFileInfo, getFileOps, makeDirectory, normalizePath } from "../data/account/fileOps";
import { reportsRepository, type Report } from "../data/repositories/reportsRepository";
import { decodeBase64Leniently } from "./reportDocxBlocks";
import { fallbackReportFileName, meetingReportFileName, meetingReportFolder } from "./reportFileNames";

/**
 * Copies the printed PDF into the meeting's report folder under `fileName`
 * (replacing a file of that name in one step, so a failed copy leaves it
 * whole); when that copy fails, under the name with "-<ms>" added. Fails with
 * the first copy's error when both fail.
 */
export async function storeReportPdf(options: { sourceUri: string; projectId: string; meetingId: string; fileName: string }): Promise<{ localPdfUri: string; fileName: string }> {
  const folder = accountAbsolutePath(meetingReportFolder(options.projectId, options.meetingId));
  await makeDirectory(folder, { intermediates: true });
  const target = `${folder}${options.fileName}`;
  try {
    await copyFile({ from: options.sourceUri, to: target });
    return { localPdfUri: target, fileName: options.fileName };
  } catch (firstError) {
    const fallbackName = fallbackReportFileName(options.fileName, Date.now());
    try {
      await copyFile({ from: options.sourceUri, to: `${folder}${fallbackName}` });
    } catch {
      throw firstError;
    }
    return { localPdfUri: `${folder}${fallbackName}`, fileName: fallbackName };
  }
}

/**
 * Writes the packed Word document (base64) into the meeting's report folder
 * under `fileName`, replacing a file of that name; gives its absolute path.
 * Fails with the folder creation's or the write's error (a file locked by
 * its editor).
 */
export async function saveMeetingReportDocx(options: { base64: string; projectId: string; meetingId: string; fileName: string }): Promise<string> {
  const folder = accountAbsolutePath(meetingReportFolder(options.projectId, options.meetingId));
  await makeDirectory(folder, { intermediates: true });
  const target = `${folder}${options.fileName}`;
  await getFileOps().writeFile(target, decodeBase64Leniently(options.base64));
  return target;
}

/** The Word file of the meeting under its expected name in the report folder, or null; never fails. */
export async function findExistingMeetingReportDocx(data: Parameters<typeof meetingReportFileName>[0] & { project: { id: string }; meeting: { id: string } }): Promise<{ localDocxUri: string; docxFileName: string } | null> {
  try {
    const docxFileName = meetingReportFileName(data);
    const localDocxUri = `${accountAbsolutePath(meetingReportFolder(data.project.id, data.meeting.id))}${docxFileName}`;
    const info = await getFileInfo(localDocxUri);
    return info.exists && !info.isDirectory ? { localDocxUri, docxFileName } : null;
  } catch {
    return null;
  }
}

/** The two stored paths name the same file ("\\" read as "/", blanks around ignored). */
export const samePath = (a: string, b: string) => normalizePath(a) === normalizePath(b);

/**
 * Soft-deletes every live report of the meeting but `kept`, then removes
 * their PDF and Word files inside the account folder, sparing the files of
 * `kept` (a regeneration writes the same name again). Missing files and
 * failed removals are ignored; a failed row update fails, and the row goes
 * before its files so that a live report never names files that are gone.
 */
export async function retireEarlierReports(meetingId: string, kept: Report): Promise<void> {
  const keptFiles = [kept.localPdfUri, kept.localDocxUri ?? ""].filter((path) => path.trim() !== "");
  for (const report of await reportsRepository.findByMeetingId(meetingId)) {
    if (report.id === kept.id) continue;
    await reportsRepository.softDelete(report.id);
    const files = [report.localPdfUri, report.localDocxUri ?? ""].filter((path) => path.trim() !== "" && !keptFiles.some((keep) => samePath(keep, path)));
    await deleteFilesQuietly(files);
  }
}
