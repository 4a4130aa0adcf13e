// File paths read from rows, checked against the bound account's folder
// before any file operation: a row can hold a path written by an older
// version, a backup or a pull, and only files of this account are copied or
// removed.

import { accountAbsolutePath, getAccountRootAbsolute, getAccountRootRelative } from "./accountPaths";
import { newId } from "../db/ids";
import { copyFile, copyFiles, fileInfoAt, fileLookupPaths, getFileInfo, getFileOps, makeDirectory, normalizePath, type FileInfo } from "./fileOps";

/**
 * The absolute path of a file inside the bound account's folder, from an
 * absolute path under that folder or a path relative to the configuration
 * folder that starts with the account folder ("accounts/u<id>/..."); null for
 * every other path (another account, elsewhere, blank, or with "." or ".."
 * segments). Fails when no account is bound.
 */
export function resolveAccountFile(path: string | null | undefined): string | null {
  const text = normalizePath(path ?? "");
  if (text === "") return null;
  const root = normalizePath(getAccountRootAbsolute()).replace(/\/+$/, "");
  const relativeRoot = `${normalizePath(getAccountRootRelative()).replace(/\/+$/, "")}/`;
  let rest: string;
  if (text.startsWith(`${root}/`)) rest = text.slice(root.length + 1);
  else if (text.startsWith(relativeRoot)) rest = text.slice(relativeRoot.length);
  else return null;
  const segments = rest.split("/");
  if (segments.some((segment) => segment === "" || segment === "." || segment === "..")) return null;
  return `${root}/${rest}`;
}

/**
 * The file inside the bound account's folder that a stored path names, looked
 * for where `getFileInfo` looks (a path written on another machine or under a
 * moved folder is found through its form relative to the configuration
 * folder), leaving out every place outside the account's folder; with what is
 * there. Null when nothing is found. Fails when no account is bound.
 */
export async function findAccountFile(path: string | null | undefined): Promise<{ path: string; info: FileInfo } | null> {
  for (const candidate of await fileLookupPaths(path ?? "")) {
    const inside = resolveAccountFile(candidate);
    if (inside === null) continue;
    const info = await fileInfoAt(inside);
    if (info.exists) return { path: inside, info };
  }
  return null;
}

/** The extension of a copy: the source's final ".xxx" (before any "?"), lower-cased, else ".jpg". */
export function fileExtensionOf(sourcePath: string): string {
  const match = /\.([A-Za-z0-9]+)$/.exec(sourcePath.split("?")[0]);
  return match ? `.${match[1].toLowerCase()}` : ".jpg";
}

/**
 * Copies a photo file, found with `findAccountFile`, into the account-relative
 * folder `folder` (ending in "/") under a new name; null when it is not found
 * inside the account's folder or is a folder. Fails with the file system's
 * error on a failed copy.
 */
export async function copyPhotoFile(sourcePath: string, folder: string): Promise<{ localUri: string; fileName: string } | null> {
  const found = await findAccountFile(sourcePath);
  if (found === null || found.info.isDirectory) return null;
  return copyIntoAccountFolder(found.path, folder);
}

/** The folder's absolute path, made with its parents, for copies into the account-relative `folder`. */
async function accountCopyFolder(folder: string): Promise<string> {
  const target = accountAbsolutePath(folder).replace(/\/+$/, "");
  await makeDirectory(target, { intermediates: true });
  return target;
}

/** A new name in `target` for a copy of `sourcePath`: `namePrefix`, a new UUID and the source's extension. */
async function newCopyName(target: string, sourcePath: string, namePrefix = ""): Promise<{ localUri: string; fileName: string }> {
  const fileName = `${namePrefix}${await newId()}${fileExtensionOf(sourcePath)}`;
  return { localUri: `${target}/${fileName}`, fileName };
}

/**
 * Copies the source file into the account-relative folder `folder` (created
 * with its parents) under `namePrefix`, a new UUID and the source's
 * extension; gives the copy's absolute path and file name. Fails with the
 * file system's error, or when no account is bound or the folder is unsafe.
 */
export async function copyIntoAccountFolder(sourcePath: string, folder: string, namePrefix = ""): Promise<{ localUri: string; fileName: string }> {
  const copy = await newCopyName(await accountCopyFolder(folder), sourcePath, namePrefix);
  await copyFile({ from: sourcePath, to: copy.localUri });
  return copy;
}

/**
 * Copies each source as `copyIntoAccountFolder` does, all in one exchange:
 * the copies run several at once and the folder is flushed once after them.
 * One outcome per source, in order (a failed copy: the file system's error).
 * Fails when no account is bound or the folder is unsafe.
 */
export async function copyAllIntoAccountFolder(sourcePaths: readonly string[], folder: string): Promise<PromiseSettledResult<{ localUri: string; fileName: string }>[]> {
  const target = await accountCopyFolder(folder);
  const copies = await Promise.all(sourcePaths.map((source) => newCopyName(target, source)));
  const failures = await copyFiles(copies.map((copy, i) => ({ from: sourcePaths[i], to: copy.localUri })));
  return copies.map((value, i) => (failures[i] === null ? { status: "fulfilled", value } : { status: "rejected", reason: failures[i] }));
}

/**
 * Removes the files of the given paths that lie inside the bound account's
 * folder; paths elsewhere are skipped, missing files ignored. Gives the
 * removed and skipped paths; never rejects for a single file.
 */
export async function removeAccountFiles(paths: readonly string[]): Promise<{ removed: string[]; skipped: string[] }> {
  const removed: string[] = [];
  const skipped: string[] = [];
  for (const path of paths) {
    const target = resolveAccountFile(path);
    if (target === null) {
      skipped.push(path);
      continue;
    }
    try {
      const info = await getFileInfo(target);
      if (!info.exists || info.isDirectory) continue;
      await getFileOps().remove(target, false);
      removed.push(target);
    } catch {
      // A file that cannot be removed stays; the others go on.
    }
  }
  return { removed, skipped };
}

/**
 * True when the path names a file inside the bound account's folder (see
 * `resolveAccountFile`; letter case counts, as it does for the file system);
 * false when no account is bound.
 */
export function isInsideAccountStorage(path: string | null | undefined): boolean {
  try {
    return resolveAccountFile(path) !== null;
  } catch {
    return false;
  }
}

/**
 * Removes the files of the given paths that lie inside the bound account's
 * folder and exist; anything else is left alone. Never fails.
 */
export async function deleteFilesQuietly(paths: ReadonlyArray<string | null | undefined>): Promise<void> {
  try {
    await removeAccountFiles(paths.filter((path): path is string => typeof path === "string" && path.trim() !== ""));
  } catch {
    // Nothing to remove without a bound account.
  }
}

/** `deleteFilesQuietly` of one path, when it is set and inside the account's folder. Never fails. */
export async function deleteAccountFileQuietly(path: string | null | undefined): Promise<void> {
  if (isInsideAccountStorage(path)) await deleteFilesQuietly([path]);
}
