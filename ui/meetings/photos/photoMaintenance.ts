// Upkeep of the account's photos: the rows whose file is gone, and the files
// of the photos folder that nothing refers to any more.

import { getAccountRootAbsolute, getAccountRootRelative } from "../../data/account/accountPaths";
import { withExclusiveAccountFileLock } from "../../data/account/accountFileLock";
import { getAppConfigDir, getFileInfoOrFail, getFileOps, normalizePath, toConfigRelativePath } from "../../data/account/fileOps";
import { photosRepository, type Photo } from "../../data/repositories/photosRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { isPendingPhotoFile } from "./pendingPhotoFiles";

/**
 * Ids, in list order, of the photos whose own file (not the annotated copy)
 * is blank, missing or a folder. A photo whose file state cannot be read
 * (an I/O or access error) is not counted: it may well be there, and a purge
 * of it would delete it on every device.
 */
export async function findMissingPhotoIds(photos: ReadonlyArray<Pick<Photo, "id" | "localUri">>): Promise<string[]> {
  const missing: string[] = [];
  for (const photo of photos) {
    const path = photo.localUri.trim();
    const info = path === "" ? { exists: false } : await getFileInfoOrFail(path).catch(() => null);
    if (info && (!info.exists || info.isDirectory)) missing.push(photo.id);
  }
  return missing;
}

/**
 * Soft-deletes, one after another, the photos of the list whose file is
 * missing, except those still waiting for their file from the cloud (their
 * deletion would reach every device); gives how many.
 */
export async function purgeMissingPhotos(photos: ReadonlyArray<Pick<Photo, "id" | "localUri">>): Promise<number> {
  const missing = await findMissingPhotoIds(photos);
  const awaited = await photosRepository.findAwaitingCloudFileIds(missing);
  let count = 0;
  for (const id of missing) {
    if (awaited.has(id)) continue;
    await photosRepository.softDelete(id);
    count++;
  }
  return count;
}

/**
 * The paths (relative to the configuration folder, "/"-separated) of every
 * file under `folder`, depth first in the order the folders list them.
 * Symbolic links are neither followed nor listed: one could lead out of the
 * account's folder. Fails when a folder cannot be read.
 */
export async function listFilesRecursive(folder: string): Promise<string[]> {
  const config = await getAppConfigDir();
  const files: string[] = [];
  const walk = async (relative: string): Promise<void> => {
    for (const entry of await getFileOps().readDir(`${config}/${relative}`)) {
      if (!entry.name || entry.isSymlink) continue;
      const path = `${relative}/${entry.name}`.replace(/\\/g, "/");
      if (entry.isDirectory) await walk(path);
      else if (entry.isFile) files.push(path);
    }
  };
  await walk(normalizePath(folder).replace(/\/+$/, ""));
  return files;
}

/**
 * The keys under which a stored path names a file: its own text and its form
 * relative to the configuration folder, both lower-cased, so that a row
 * written under another root or in relative form still keeps its file.
 */
function referenceKeys(path: string, configDir: string): string[] {
  const text = normalizePath(path);
  const relative = toConfigRelativePath(text, configDir);
  return relative === null ? [text.toLowerCase()] : [text.toLowerCase(), `${configDir}/${relative}`.toLowerCase()];
}

/** The set of keys under which the stored paths (blanks left out) name their files. */
export async function referencedPathKeys(paths: ReadonlyArray<string | null | undefined>): Promise<Set<string>> {
  const config = await getAppConfigDir();
  const referenced = new Set<string>();
  for (const path of paths) if (path && path.trim() !== "") for (const key of referenceKeys(path, config)) referenced.add(key);
  return referenced;
}

/**
 * Removes the files under the account's sub-folder `folder` that no key of
 * `referenced` names and that `spared` (given the absolute path) does not
 * keep; gives how many were removed. Fails when the folder cannot be listed;
 * a single removal that fails is skipped. The caller holds the account's
 * file lock alone.
 */
export async function removeUnreferencedAccountFiles(folder: string, referenced: ReadonlySet<string>, spared: (absolute: string) => boolean = () => false): Promise<number> {
  const absoluteRoot = normalizePath(getAccountRootAbsolute()).replace(/\/+$/, "");
  const relativeRoot = normalizePath(getAccountRootRelative()).replace(/\/+$/, "");
  const config = await getAppConfigDir();
  let removed = 0;
  for (const file of await listFilesRecursive(`${relativeRoot}/${folder}`)) {
    const absolute = `${absoluteRoot}/${file.slice(relativeRoot.length + 1)}`;
    const inConfig = `${config}/${file}`;
    if (referenced.has(absolute.toLowerCase()) || referenced.has(inConfig.toLowerCase()) || spared(absolute)) continue;
    try {
      await getFileOps().remove(inConfig, false);
      removed++;
    } catch {
      // Left in place; the next clean-up tries again.
    }
  }
  return removed;
}

/**
 * Removes the files of the account's photos folder that no live photo (file
 * or annotated copy) and no project, live or archived (cover), refers to,
 * sparing the files held for a form not saved yet; gives how many were
 * removed. Holds the account's file lock alone, so no import or re-encoding
 * writes in between. Fails when the folder cannot be listed; a single
 * removal that fails is skipped.
 */
export function cleanOrphanPhotoFiles(): Promise<number> {
  return withExclusiveAccountFileLock(async () => {
    const [photos, projects, archived] = [await photosRepository.findAll(), await projectsRepository.findAll(), await projectsRepository.findArchived()];
    const referenced = await referencedPathKeys([...photos.flatMap((p) => [p.localUri, p.annotatedLocalUri]), ...[...projects, ...archived].map((p) => p.coverPhotoUri)]);
    return removeUnreferencedAccountFiles("photos", referenced, isPendingPhotoFile);
  });
}
