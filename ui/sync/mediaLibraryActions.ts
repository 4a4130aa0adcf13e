// What the media library does to files: open, show in the folder, free the
// local copy of a file the cloud holds, delete for good, and clean orphans.
// Every file removal goes through the account-folder checks of
// accountFiles: a stored path elsewhere is never removed.

import { withExclusiveAccountFileLock } from "../data/account/accountFileLock";
import { accountDirAbsolute } from "../data/account/accountPaths";
import { deleteAccountFileQuietly, deleteFilesQuietly } from "../data/account/accountFiles";
import { photosRepository } from "../data/repositories/photosRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { reportsRepository } from "../data/repositories/reportsRepository";
import { settingsRepository } from "../data/repositories/settingsRepository";
import { isLostForGood, mediaSyncStateRepository } from "../data/sync/mediaSyncStateRepository";
import { deleteReportWithFiles, softDeletePhoto } from "../meetings/photos/reportLifecycleService";
import { isPendingPhotoFile } from "../meetings/photos/pendingPhotoFiles";
import { referencedPathKeys, removeUnreferencedAccountFiles } from "../meetings/photos/photoMaintenance";
import { openPath, revealItemInDir } from "../platform/opener";
import { deletePdfHeaderLogoFile } from "../reports/pdfBrandingLogo";
import { openReportDocx, openReportPdf, revealInFolder, toNativeAbsolutePath } from "../reports/reportFileActions";
import { buildMediaLibrary, type LocalCopyRelease, type MediaLibraryItem, type OrphanCleanupReport } from "./mediaLibrary";

/** Opens the row's file with its application; a report file through the report's own opening. */
export async function openMediaItem(row: MediaLibraryItem): Promise<void> {
  if (!row.localPresent || !row.localUri) throw new Error("Fichier local absent.");
  if (row.kind === "report-pdf" || row.kind === "report-docx") {
    const report = await reportsRepository.findById(row.localId);
    if (!report) throw new Error("Rapport introuvable.");
    await (row.kind === "report-pdf" ? openReportPdf(report) : openReportDocx(report));
    return;
  }
  await openPath(await toNativeAbsolutePath(row.localUri));
}

/** Shows the row's file selected in its folder. */
export async function revealMediaItem(row: MediaLibraryItem): Promise<void> {
  if (!row.localUri) throw new Error("Chemin local inconnu.");
  await revealInFolder(row.localUri);
}

/** Shows the account folder selected in its parent folder. */
export async function openAccountFolder(userId: string | number | null | undefined): Promise<void> {
  if (userId === null || userId === undefined || String(userId) === "") throw new Error("Compte non connecté.");
  await revealItemInDir(await accountDirAbsolute(userId));
}

/** Frees the disk of the row's file and clears the record's path; the record stays. A record that is gone does nothing. */
export async function releaseLocalCopy(row: MediaLibraryItem): Promise<void> {
  switch (row.kind) {
    case "photo": {
      const photo = await photosRepository.findById(row.localId);
      if (!photo) return;
      await deleteFilesQuietly([photo.localUri, photo.annotatedLocalUri]);
      await photosRepository.update(photo.id, { localUri: "", annotatedLocalUri: null, annotationsJson: null });
      return;
    }
    case "cover": {
      const project = await projectsRepository.findById(row.localId);
      if (!project || !project.coverPhotoUri) return;
      await deleteAccountFileQuietly(project.coverPhotoUri);
      await projectsRepository.update(project.id, { coverPhotoUri: null });
      return;
    }
    case "report-pdf": {
      const report = await reportsRepository.findById(row.localId);
      if (!report) return;
      if (report.localPdfUri) await deleteFilesQuietly([report.localPdfUri]);
      await reportsRepository.update(report.id, { localPdfUri: "" });
      return;
    }
    case "report-docx": {
      const report = await reportsRepository.findById(row.localId);
      if (!report) return;
      if (report.localDocxUri) await deleteFilesQuietly([report.localDocxUri]);
      await reportsRepository.update(report.id, { localDocxUri: null, docxFileName: null });
      return;
    }
    case "settings-logo": {
      const settings = await settingsRepository.findById("default");
      if (!settings?.pdfHeaderLogoUri) return;
      await deletePdfHeaderLogoFile(settings.pdfHeaderLogoUri);
      await settingsRepository.update("default", { pdfHeaderLogoUri: null });
      return;
    }
  }
}

/**
 * Frees the local copies of the rows whose file is present and held by the
 * cloud (state "synced"); gives how many, and how many present files were
 * kept because the cloud does not hold them yet: removing one would lose its
 * only copy.
 */
export async function releaseLocalCopies(rows: readonly MediaLibraryItem[]): Promise<LocalCopyRelease> {
  const result: LocalCopyRelease = { released: 0, kept: 0 };
  for (const row of rows) {
    if (!row.localPresent) continue;
    if (row.cloudStatus !== "synced") {
      result.kept++;
      continue;
    }
    await releaseLocalCopy(row);
    result.released++;
  }
  return result;
}

/** Deletes the row's record for good with its files (a cover or the logo only loses its file and reference). */
export async function deleteMediaItem(row: MediaLibraryItem): Promise<void> {
  switch (row.kind) {
    case "photo": {
      const photo = await photosRepository.findById(row.localId);
      if (!photo) return;
      // The row first: a failing write leaves a live photo with its files.
      await softDeletePhoto(photo.id);
      await deleteFilesQuietly([photo.localUri, photo.annotatedLocalUri]);
      return;
    }
    case "report-pdf":
    case "report-docx":
      await deleteReportWithFiles(row.localId);
      return;
    case "cover":
    case "settings-logo":
      await releaseLocalCopy(row);
      return;
  }
}

/** Deletes the rows in order, a report once only even when both its files are given; gives how many were handled. */
export async function deleteMediaItems(rows: readonly MediaLibraryItem[]): Promise<number> {
  const reportsDone = new Set<string>();
  let handled = 0;
  for (const row of rows) {
    const isReport = row.kind === "report-pdf" || row.kind === "report-docx";
    if (isReport && reportsDone.has(row.localId)) continue;
    if (isReport) reportsDone.add(row.localId);
    await deleteMediaItem(row);
    handled++;
  }
  return handled;
}

/** Removes the stored states of `removedKeys` and every blocked state whose key names no row of the library. */
async function deleteDanglingStates(rowKeys: ReadonlySet<string>, removedKeys: readonly string[]): Promise<void> {
  const blocked = (await mediaSyncStateRepository.list()).filter((state) => isLostForGood(state) && !rowKeys.has(state.mediaKey));
  await mediaSyncStateRepository.deleteMany([...new Set([...removedKeys, ...blocked.map((state) => state.mediaKey)])]);
}

/**
 * Cleans the library: the records whose file is absent and whose transfer is
 * blocked (deleted for good), the blocked transfer states, then the files of
 * the photos, reports, covers and settings folders that no record names. A
 * record whose state is unknown is never deleted: a freshly pulled photo has
 * no state yet and its deletion would reach every device.
 */
export async function cleanOrphans(): Promise<OrphanCleanupReport> {
  const library = await buildMediaLibrary();
  const lost = library.rows.filter((row) => !row.localPresent && row.cloudStatus === "blocked");
  let dangling = 0;
  if (lost.length === 0) {
    await deleteDanglingStates(new Set(library.rows.map((row) => row.key)), []);
  } else {
    dangling = await deleteMediaItems(lost);
    const rebuilt = await buildMediaLibrary();
    await deleteDanglingStates(new Set(rebuilt.rows.map((row) => row.key)), lost.map((row) => row.key));
  }
  const blockedStates = await mediaSyncStateRepository.deleteAllBlocked();

  const files = await withExclusiveAccountFileLock(async () => {
    const [photos, reports, projects, archived, settings] = await Promise.all([
      photosRepository.findAll(),
      reportsRepository.findAll(),
      projectsRepository.findAll(),
      projectsRepository.findArchived(),
      settingsRepository.findById("default"),
    ]);
    const referenced = await referencedPathKeys([
      ...photos.flatMap((photo) => [photo.localUri, photo.annotatedLocalUri]),
      ...[...projects, ...archived].map((project) => project.coverPhotoUri),
      ...reports.flatMap((report) => [report.localPdfUri, report.localDocxUri]),
      settings?.pdfHeaderLogoUri,
    ]);
    const clean = (folder: string, spared?: (absolute: string) => boolean) => removeUnreferencedAccountFiles(folder, referenced, spared).catch(() => 0);
    return {
      photos: await clean("photos", isPendingPhotoFile),
      reports: await clean("reports"),
      covers: await clean("covers"),
      branding: await clean("settings"),
    };
  });
  return { ...files, dangling, blockedStates };
}
