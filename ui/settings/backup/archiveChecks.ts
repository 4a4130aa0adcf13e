// The checks an archive passes before a restore touches the account: a copy
// in the account's "imports/" folder, the size limits (of the file, of each
// entry and of all entries, from the central directory, before anything is
// inflated), the entry names and the backup version.

import { accountAbsolutePath } from "../../data/account/accountPaths";
import { copyFile, getFileInfo, getFileOps, makeDirectory } from "../../data/account/fileOps";
import { errorText } from "../../data/db/errors";
import { normalizeEntryName } from "./archiveFormat";
import { ZipArchive } from "./zipReader";

const MIB = 1024 * 1024;
export const ARCHIVE_MAX_BYTES = 200 * MIB;
export const ENTRY_MAX_BYTES = 80 * MIB;
export const ENTRIES_MAX_BYTES = 600 * MIB;
export const MIN_BACKUP_VERSION = 1;
export const MAX_BACKUP_VERSION = 3;

export interface ArchiveCopy {
  path: string;
  sizeBytes: number;
  /** Removes the copy; never fails. */
  cleanup(): Promise<void>;
}

export function sizedRefusal(bytes: number): Error {
  const mib = Math.max(1, Math.round(bytes / MIB));
  return new Error(`Archive refusée : ${mib} Mo (limite ${ARCHIVE_MAX_BYTES / MIB} Mo sur cet appareil).`);
}

/** Removes the file when something is there; every failure is ignored. */
export async function removeIfExists(path: string): Promise<void> {
  if (path.trim() === "") return;
  try {
    const info = await getFileInfo(path);
    if (info.exists) await getFileOps().remove(path, true);
  } catch {
    // Left in place: nothing depends on its removal.
  }
}

export async function copyArchiveForImport(chosenPath: string): Promise<ArchiveCopy> {
  const chosen = await getFileInfo(chosenPath);
  if (!chosen.exists || chosen.isDirectory) throw new Error("Archive ZIP introuvable.");
  if ((chosen.size ?? 0) > ARCHIVE_MAX_BYTES) throw sizedRefusal(chosen.size ?? 0);
  await makeDirectory(accountAbsolutePath("imports/"), { intermediates: true });
  const path = accountAbsolutePath(`imports/import-${Date.now()}.zip`);
  const cleanup = () => removeIfExists(path);
  try {
    await copyFile({ from: chosenPath, to: path });
  } catch {
    await cleanup();
    throw new Error("Impossible de copier l'archive. Vérifiez que le fichier est accessible.");
  }
  const copied = await getFileInfo(path);
  const size = copied.size ?? chosen.size ?? 0;
  if (size <= 0) {
    await cleanup();
    throw new Error("Archive illisible : taille inconnue.");
  }
  if (size > ARCHIVE_MAX_BYTES) {
    await cleanup();
    throw sizedRefusal(size);
  }
  return { path, sizeBytes: size, cleanup };
}

/**
 * Opens the archive copy for reading by ranges (its end and central
 * directory read); the caller closes `file.reader`. A file past the size
 * limit is refused; an unreadable archive fails with `toImportError`'s text.
 */
export async function openArchiveFile(path: string, sizeBytes: number): Promise<ZipArchive> {
  if (sizeBytes > ARCHIVE_MAX_BYTES) throw sizedRefusal(sizeBytes);
  const reader = await getFileOps().openForReading(path);
  try {
    return await ZipArchive.openFile({ path, size: sizeBytes, reader });
  } catch (error) {
    await reader.close().catch(() => undefined);
    throw toImportError(error);
  }
}

const mentionsAny = (message: string, phrases: string[]) => phrases.some((phrase) => message.toLowerCase().includes(phrase.toLowerCase()));

export function toImportError(error: unknown): Error {
  const message = errorText(error);
  if (mentionsAny(message, ["trop volumineux", "trop volumineuse"])) return error instanceof Error ? error : new Error(message);
  if (mentionsAny(message, ["out of memory", "heap", "allocation failed", "RangeError", "string length", "Invalid array length", "abort"])) {
    return new Error("Archive trop volumineuse pour la mémoire de cet appareil. Réduisez les photos et PDF dans la sauvegarde.");
  }
  if (mentionsAny(message, ["isn't writable", "ENAMETOOLONG", "chemin de fichier trop long"])) {
    return new Error("Impossible d'écrire un fichier de l'archive (chemin trop long). Réexportez la sauvegarde depuis une version à jour.");
  }
  return error instanceof Error ? error : new Error(message);
}

/** Fails with the refusal of an unsafe or malformed entry name. */
export function validateArchiveEntryPath(name: string): void {
  const normalised = normalizeEntryName(name);
  const relative = normalised.replace(/^\/+/, "").replace(/\/$/, "");
  if (relative === "") throw new Error("Archive refusée : entrée sans nom.");
  for (const segment of relative.split("/")) {
    if (segment === "..") throw new Error("Archive refusée : chemin non autorisé (..).");
    if (segment === "." || segment === "") throw new Error("Archive refusée : segment de chemin invalide.");
    if (/[\u0000-\u001f\u007f]/.test(segment)) throw new Error("Archive refusée : caractère non autorisé dans un nom.");
  }
  if (/^[A-Za-z]:\//.test(normalised)) throw new Error("Archive refusée : chemin absolu interdit.");
}

/** Checks every entry's name and the declared sizes, before any entry is read. */
export function checkArchiveSizes(archive: ZipArchive): void {
  let total = 0;
  for (const entry of archive.entries) {
    if (entry.isDirectory) {
      validateArchiveEntryPath(normalizeEntryName(entry.name).replace(/\/$/, ""));
      continue;
    }
    validateArchiveEntryPath(entry.name);
    if (entry.size > ENTRY_MAX_BYTES) throw new Error("Archive refusée : fichier interne trop volumineux.");
    total += entry.size;
    if (total > ENTRIES_MAX_BYTES) throw new Error("Archive refusée : volume décompressé total excessif.");
  }
}

export function checkBackupVersion(version: number): void {
  if (version < MIN_BACKUP_VERSION) {
    throw new Error(`Archive incompatible : version ${version}. Versions supportées : ${MIN_BACKUP_VERSION} à ${MAX_BACKUP_VERSION}.`);
  }
  if (version > MAX_BACKUP_VERSION) {
    throw new Error(`Archive incompatible : version ${version}. Cette application supporte jusqu'à la version ${MAX_BACKUP_VERSION}.`);
  }
}
