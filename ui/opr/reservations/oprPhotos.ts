// Photos of reservations: copies of image files in the account folder under
// opr/projects/<project>/sessions/<session>/observations/<reservation>/,
// each described by an opr_media row.

import { deleteAccountFileQuietly } from "../../data/account/accountFiles";
import { accountAbsolutePath } from "../../data/account/accountPaths";
import { copyFile, getFileInfo, makeDirectory } from "../../data/account/fileOps";
import type { DbAdapter } from "../../data/db/dbAdapter";
import { newId } from "../../data/db/ids";
import type { OprMedia, OprMediaUsage } from "../../data/repositories/opr/oprRecords";
import { oprMediaRepository } from "../../data/repositories/opr/oprRepository";
import { open } from "../../platform/dialog";

/** The photo extensions accepted and their types. */
export const OPR_IMAGE_MIME_TYPES: Readonly<Record<string, string>> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  webp: "image/webp",
  gif: "image/gif",
  heic: "image/heic",
};

export interface OprPhotoPlace {
  projectId: string;
  sessionId: string;
  observationId: string;
  usage: OprMediaUsage;
}

export interface OprPhotoImport extends OprPhotoPlace {
  sourcePaths: readonly string[];
}

/** The id as one folder name: trimmed, every character but letters, digits, "_" and "-" as "_"; blank is refused. */
export function safePathSegment(id: string): string {
  const text = (id ?? "").trim();
  if (text === "") throw new Error("Identifiant OPR invalide.");
  return text.replace(/[^A-Za-z0-9_-]/g, "_");
}

/** The reservation's photo folder, relative to the account folder, ending in "/". */
export function oprObservationMediaDir(projectId: string, sessionId: string, observationId: string): string {
  return `opr/projects/${safePathSegment(projectId)}/sessions/${safePathSegment(sessionId)}/observations/${safePathSegment(observationId)}/`;
}

/** The path's accepted image extension (lower case, before any "?" or "#"), else "jpg". */
export function oprPhotoExtension(path: string): string {
  const match = /\.([A-Za-z0-9]+)$/.exec(path.split(/[?#]/)[0]);
  const extension = match ? match[1].toLowerCase() : "";
  return extension in OPR_IMAGE_MIME_TYPES ? extension : "jpg";
}

export function oprPhotoMimeType(path: string): string {
  return OPR_IMAGE_MIME_TYPES[oprPhotoExtension(path)];
}

const storedUsage = (usage: OprMediaUsage): OprMediaUsage => (usage === "before" || usage === "after" ? usage : "other");

/** The reservation's absolute photo folder, created with its parents. */
export async function prepareOprPhotoFolder(place: Omit<OprPhotoPlace, "usage">): Promise<string> {
  const folder = accountAbsolutePath(oprObservationMediaDir(place.projectId, place.sessionId, place.observationId)).replace(/\/+$/, "");
  await makeDirectory(folder, { intermediates: true });
  return folder;
}

export interface OprPhotoCopy {
  localUri: string;
  fileName: string;
  sizeBytes: number | null;
}

/** Copies the source into the folder as <uuid>.<extension of `typedBy`>, with the copy's size when it can be read. */
export async function copyOprPhoto(folder: string, sourcePath: string, typedBy: string): Promise<OprPhotoCopy> {
  const fileName = `${await newId()}.${oprPhotoExtension(typedBy)}`;
  const localUri = `${folder}/${fileName}`;
  await copyFile({ from: sourcePath, to: localUri });
  const info = await getFileInfo(localUri);
  return { localUri, fileName, sizeBytes: info.exists && !info.isDirectory && typeof info.size === "number" ? info.size : null };
}

/** The opr_media row of a reservation photo copy, on `db` when given (the caller's transaction). */
export function createOprPhotoRow(place: OprPhotoPlace, copy: OprPhotoCopy, typedBy: string, caption: string | null, db?: DbAdapter): Promise<OprMedia> {
  return (db ? oprMediaRepository.using(db) : oprMediaRepository).create({
    sessionId: place.sessionId,
    observationId: place.observationId,
    usage: storedUsage(place.usage),
    localUri: copy.localUri,
    fileName: copy.fileName,
    mimeType: oprPhotoMimeType(typedBy),
    sizeBytes: copy.sizeBytes,
    caption,
    documentVersionId: null,
  });
}

/**
 * Copies each file into the reservation's folder and records it, one after
 * another in the order given. A failed copy stops there with the file
 * system's error; a row that cannot be written takes its copy away again.
 * Files and rows of the earlier paths stay.
 */
export async function importOprPhotos(input: OprPhotoImport): Promise<OprMedia[]> {
  const folder = await prepareOprPhotoFolder(input);
  const created: OprMedia[] = [];
  for (const sourcePath of input.sourcePaths) {
    const copy = await copyOprPhoto(folder, sourcePath, sourcePath);
    try {
      created.push(await createOprPhotoRow(input, copy, sourcePath, null));
    } catch (error) {
      await deleteAccountFileQuietly(copy.localUri);
      throw error;
    }
  }
  return created;
}

/** Asks for image files and imports them; nothing when the dialog is cancelled. */
export async function pickOprPhotos(place: OprPhotoPlace): Promise<OprMedia[]> {
  const picked = await open({ multiple: true, directory: false, filters: [{ name: "Images", extensions: Object.keys(OPR_IMAGE_MIME_TYPES) }] });
  if (picked === null || picked.length === 0) return [];
  return importOprPhotos({ ...place, sourcePaths: Array.isArray(picked) ? picked : [picked] });
}

/** Soft-deletes the row, then removes its file when it lies inside the bound account's folder; a file already gone is fine. */
export async function deleteOprPhoto(media: OprMedia): Promise<void> {
  await oprMediaRepository.softDelete(media.id);
  await deleteAccountFileQuietly(media.localUri);
}
