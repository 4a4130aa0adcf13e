// Image files brought into the account folder: the image dialog, the copies
// of picked or dropped files that become photo rows of an observation or of
// a meeting, and the cover image of a project.

import { copyAllIntoAccountFolder, copyIntoAccountFolder, deleteAccountFileQuietly, deleteFilesQuietly } from "../../data/account/accountFiles";
import { withSharedAccountFileLock } from "../../data/account/accountFileLock";
import { photosRepository, type Photo } from "../../data/repositories/photosRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { open, type DialogFilter } from "../../platform/dialog";
import { holdPendingPhotoFiles, releasePendingPhotoFiles } from "./pendingPhotoFiles";

export const IMAGE_DIALOG_FILTER: DialogFilter = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] };

/** The paths chosen in the image dialog (files only); empty when it is cancelled. */
export async function pickImageFiles(multiple = true): Promise<string[]> {
  const picked: string | string[] | null = multiple
    ? await open({ title: "Choisir des photos", multiple: true, directory: false, filters: [IMAGE_DIALOG_FILTER] })
    : await open({ title: "Choisir une photo", multiple: false, directory: false, filters: [IMAGE_DIALOG_FILTER] });
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

/** One image chosen in the dialog, or null when it is cancelled. */
export async function pickSingleImageFile(): Promise<string | null> {
  return (await pickImageFiles(false))[0] ?? null;
}

type PhotoPlace = Pick<Photo, "projectId" | "meetingId" | "observationId">;

type Copy = { localUri: string; fileName: string };

/** The photos made by an import, in order, and the failure that stopped it (null when every file became a photo). */
export type ImportOutcome = { photos: Photo[]; failure: { error: unknown } | null };

/**
 * Copies each source into `folder` (in one exchange: several at once, the
 * folder flushed once), then creates the photo rows in the order given, in
 * one transaction. A failure stops there: the rows of the files before it
 * stay, the files after get no row (their copies are removed), and the
 * failure is given beside the rows.
 * A source that was held for the clean-up is released once its copy has its
 * row.
 */
async function importPhotosSettled(place: PhotoPlace, folder: string, sourcePaths: readonly string[]): Promise<ImportOutcome> {
  return withSharedAccountFileLock(async () => {
    const outcomes = await copyAllIntoAccountFolder(sourcePaths, folder);
    const copies: Copy[] = [];
    for (const outcome of outcomes) {
      if (outcome.status === "rejected") break;
      copies.push(outcome.value);
    }
    const { photos, failure } = await photosRepository.createAll(copies.map((copy) => ({ ...place, ...copy, caption: null, isIncludedInReport: true })));
    releasePendingPhotoFiles(sourcePaths.slice(0, photos.length));
    const unused = outcomes.slice(photos.length).flatMap((outcome) => (outcome.status === "fulfilled" ? [outcome.value.localUri] : []));
    if (unused.length > 0) await deleteFilesQuietly(unused);
    if (failure) return { photos, failure };
    const copyFailure = outcomes[copies.length];
    return { photos, failure: copyFailure?.status === "rejected" ? { error: copyFailure.reason } : null };
  });
}

async function importPhotos(place: PhotoPlace, folder: string, sourcePaths: readonly string[]): Promise<Photo[]> {
  const { photos, failure } = await importPhotosSettled(place, folder, sourcePaths);
  if (failure) throw failure.error;
  return photos;
}

type ObservationImport = {
  projectId: string;
  meetingId: string;
  observationId: string;
  sourcePaths: readonly string[];
};

const observationFolder = (observationId: string) => `photos/observations/${observationId}/`;

/** Imports the files as photos of the observation (photos/observations/<observationId>/); gives the rows in order. */
export function importObservationPhotos({ projectId, meetingId, observationId, sourcePaths }: ObservationImport): Promise<Photo[]> {
  return importPhotos({ projectId, meetingId, observationId }, observationFolder(observationId), sourcePaths);
}

/**
 * `importObservationPhotos` that gives a failure beside the photos made
 * before it instead of failing, so that the caller knows which files are
 * left: those after the photos given.
 */
export function importObservationPhotosSettled({ projectId, meetingId, observationId, sourcePaths }: ObservationImport): Promise<ImportOutcome> {
  return importPhotosSettled({ projectId, meetingId, observationId }, observationFolder(observationId), sourcePaths);
}

/** Imports the files as general photos of the meeting (photos/meetings/<meetingId>/general/); gives the rows in order. */
export function importMeetingGeneralPhotos(projectId: string, meetingId: string, sourcePaths: readonly string[]): Promise<Photo[]> {
  return importPhotos({ projectId, meetingId, observationId: null }, `photos/meetings/${meetingId}/general/`, sourcePaths);
}

async function copyCoverFile(projectId: string, sourcePath: string): Promise<string> {
  return (await copyIntoAccountFolder(sourcePath, `photos/projects/${projectId}/`, "cover-")).localUri;
}

/**
 * Copies the source into photos/projects/<projectId>/ as cover-<uuid><ext>
 * and gives the copy's absolute path, for the caller to store as the
 * project's cover; until it is released, the clean-up spares the copy.
 */
export function copyProjectCover(projectId: string, sourcePath: string): Promise<string> {
  return withSharedAccountFileLock(async () => {
    const path = await copyCoverFile(projectId, sourcePath);
    holdPendingPhotoFiles([path]);
    return path;
  });
}

/** `copyProjectCover` for a project that has no cover yet. */
export function storeProjectCover(projectId: string, sourcePath: string): Promise<string> {
  return copyProjectCover(projectId, sourcePath);
}

/**
 * Copies the new cover, stores its path as the project's cover, and only then
 * removes the previous file (when it is set, differs and lies inside the
 * account's folder), so that a failed copy or write leaves the project with
 * its previous cover and file. Gives the new path.
 */
export function replaceProjectCover(projectId: string, previousPath: string | null, sourcePath: string): Promise<string> {
  return withSharedAccountFileLock(async () => {
    const path = await copyCoverFile(projectId, sourcePath);
    holdPendingPhotoFiles([path]);
    const project = await projectsRepository.update(projectId, { coverPhotoUri: path });
    if (project === null) return path;
    releasePendingPhotoFiles([path]);
    if (previousPath && previousPath.trim() !== "" && previousPath !== path) await deleteAccountFileQuietly(previousPath);
    return path;
  });
}

/** Picks an image and makes it the project's cover (`replaceProjectCover`); null when the dialog is cancelled. */
export async function pickAndReplaceProjectCover(projectId: string, previousPath: string | null): Promise<string | null> {
  const source = await pickSingleImageFile();
  return source === null ? null : replaceProjectCover(projectId, previousPath, source);
}

/** The path a photo is shown from: its annotated copy when it has one, else its file. */
export function photoDisplayPath(photo: Pick<Photo, "localUri" | "annotatedLocalUri">): string {
  const annotated = photo.annotatedLocalUri?.trim() ?? "";
  return annotated !== "" ? annotated : photo.localUri;
}
