// The operations that change a stored photo or remove generated files: the
// small updates of a photo row made from the galleries, its compression and
// rotation into new files, its order, and the removal of report files with
// their rows.

import { deleteFilesQuietly } from "../../data/account/accountFiles";
import { withSharedAccountFileLock } from "../../data/account/accountFileLock";
import { trimOrNull } from "../../data/db/ids";
import { photosRepository, type Photo, type PhotoDisplaySize } from "../../data/repositories/photosRepository";
import { reportsRepository, type Report } from "../../data/repositories/reportsRepository";
import { COMPRESS_MAX_EDGE, COMPRESS_QUALITY, compressImageFileLocked, reencodedFileName, rotateImageFileLocked } from "./photoReencoding";

/** Stores the caption trimmed, or null when blank. */
export function setPhotoCaption(id: string, caption: string | null): Promise<Photo | null> {
  return photosRepository.update(id, { caption: trimOrNull(caption) });
}

/** Stores the PDF size (null: "Auto"). */
export function setPhotoDisplaySize(id: string, size: PhotoDisplaySize | null): Promise<Photo | null> {
  return photosRepository.update(id, { reportDisplaySize: size });
}

export function setPhotoIncluded(id: string, included: boolean): Promise<Photo | null> {
  return photosRepository.update(id, { isIncludedInReport: included });
}

/** Soft-deletes the photo; its files stay for the orphan clean-up. */
export async function softDeletePhoto(id: string): Promise<void> {
  await photosRepository.softDelete(id);
}

/** The repository update with exactly these changes. */
export function updatePhoto(id: string, changes: Partial<Photo>): Promise<Photo | null> {
  return photosRepository.update(id, changes);
}

/**
 * Re-encodes the photo's current file into a new one and points the row at
 * it, with its annotations cleared and a ".jpg" file name; null when the
 * photo is missing or has no file. A failure leaves the row as it was.
 */
async function reencodePhoto(id: string, reencode: (path: string) => Promise<string>): Promise<Photo | null> {
  return withSharedAccountFileLock(async () => {
    const photo = await photosRepository.findById(id);
    if (!photo || photo.localUri.trim() === "") return null;
    const localUri = await reencode(photo.localUri.trim());
    return photosRepository.update(id, { localUri, annotatedLocalUri: null, annotationsJson: null, fileName: reencodedFileName(photo.fileName) });
  });
}

/** Turns the photo a quarter turn clockwise into a new file. */
export function rotatePhoto(id: string): Promise<Photo | null> {
  return reencodePhoto(id, (path) => rotateImageFileLocked(path, 1));
}

/** Re-encodes the photo at most 1920 px on its longest side, quality 0.74, into a new file. */
export function compressPhoto(id: string): Promise<Photo | null> {
  return reencodePhoto(id, (path) => compressImageFileLocked(path, { maxEdge: COMPRESS_MAX_EDGE, quality: COMPRESS_QUALITY }));
}

/**
 * Exchanges the creation stamps of the photo and its neighbour above or
 * below in the list as shown (the galleries list by creation stamp); nothing
 * when either is not there.
 */
export async function movePhoto(photos: ReadonlyArray<Pick<Photo, "id" | "createdAt">>, id: string, direction: "up" | "down"): Promise<void> {
  const i = photos.findIndex((photo) => photo.id === id);
  if (i < 0) return;
  const j = direction === "up" ? i - 1 : i + 1;
  if (j < 0 || j >= photos.length) return;
  await photosRepository.swapCreatedAt(photos[i].id, photos[i].createdAt, photos[j].id, photos[j].createdAt);
}

/** Removes the report's PDF file, then its Word file, when they exist inside the account's folder; never fails. */
export function deleteReportFiles(report: Pick<Report, "localPdfUri" | "localDocxUri">): Promise<void> {
  return deleteFilesQuietly([report.localPdfUri, report.localDocxUri]);
}

/**
 * Soft-deletes the report, then removes its files. The row goes first so that
 * a failing write leaves a live report with its files, never one naming
 * files that are gone.
 */
async function deleteReport(report: Report): Promise<void> {
  await reportsRepository.softDelete(report.id);
  await deleteReportFiles(report);
}

/** Soft-deletes the live report and removes its files; nothing when it is not found. */
export async function deleteReportWithFiles(reportId: string): Promise<void> {
  const report = await reportsRepository.findById(reportId);
  if (report) await deleteReport(report);
}

/** Every live report of the meeting, newest first, soft-deleted with its files. */
export async function deleteMeetingReports(meetingId: string): Promise<void> {
  for (const report of await reportsRepository.findByMeetingId(meetingId)) await deleteReport(report);
}
