// The image files of a project's cover: the image dialog, the copy of a
// picked picture into the account folder, and the quiet removal of account
// files that the project pages call.

import { copyExtension, removeAccountFiles, resolveAccountFile } from "../data/account/accountFiles";
import { accountAbsolutePath } from "../data/account/accountPaths";
import { copyFile, makeDirectory } from "../data/account/fileOps";
import { newId } from "../data/db/ids";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { open, type DialogFilter } from "../platform/dialog";

export const IMAGE_DIALOG_FILTER: DialogFilter = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] };

/** Ids that may become one folder name: a project id can come from the cloud. */
const SAFE_FOLDER_ID = /^[A-Za-z0-9_-]{1,128}$/;

/** One image chosen in the open-file dialog, or null when it is cancelled. */
export async function pickSingleImageFile(): Promise<string | null> {
  const picked = await open({ multiple: false, directory: false, filters: [IMAGE_DIALOG_FILTER] });
  return typeof picked === "string" ? picked : null;
}

/**
 * Copies the picture into photos/projects/<projectId>/ of the bound account
 * as "cover-<uuid><ext>" and gives the copy's absolute path. Fails with the
 * file service's error, when no account is bound, or for a project id that
 * cannot be a folder name.
 */
export async function storeProjectCover(projectId: string, sourcePath: string): Promise<string> {
  if (!SAFE_FOLDER_ID.test(projectId)) throw new Error("Identifiant de chantier invalide pour le dossier des photos.");
  const folder = accountAbsolutePath(`photos/projects/${projectId}`);
  await makeDirectory(folder, { intermediates: true });
  const target = `${folder}/cover-${await newId()}${copyExtension(sourcePath.split("#")[0])}`;
  await copyFile({ from: sourcePath, to: target });
  return target;
}

/**
 * Picks a picture and makes it the project's cover: copies it, stores the
 * copy's path on the project, and only then removes the previous file (when
 * set, different and inside the account folder), so that a failure leaves
 * the previous cover in place. Gives the new path, or null when the dialog is
 * cancelled.
 */
export async function pickAndReplaceProjectCover(projectId: string, currentCoverPath: string | null): Promise<string | null> {
  const source = await pickSingleImageFile();
  if (source === null) return null;
  const path = await storeProjectCover(projectId, source);
  try {
    if ((await projectsRepository.update(projectId, { coverPhotoUri: path })) === null) throw new Error("Chantier introuvable ou archivé.");
  } catch (failure) {
    await deleteAccountFileQuietly(path);
    throw failure;
  }
  if (currentCoverPath && currentCoverPath.trim() !== "" && currentCoverPath !== path) await deleteAccountFileQuietly(currentCoverPath);
  return path;
}

/** Removes the files of the paths that lie inside the bound account's folder and exist; never fails. */
export async function deleteFilesQuietly(paths: ReadonlyArray<string | null | undefined>): Promise<void> {
  try {
    await removeAccountFiles(paths.filter((path): path is string => typeof path === "string" && path.trim() !== ""));
  } catch {
    // Without a bound account there is nothing to remove.
  }
}

/** Removes the file when the path lies inside the bound account's folder; never fails. */
export async function deleteAccountFileQuietly(path: string | null | undefined): Promise<void> {
  try {
    if (resolveAccountFile(path) === null) return;
  } catch {
    return;
  }
  await deleteFilesQuietly([path]);
}
