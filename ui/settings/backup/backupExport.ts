// The backup export: the signed-in account's tables, database copy and
// stored files written as one archive in the account's "exports/" folder,
// step by step with progress, then optionally copied where the user chooses.
// One stored file is in memory at a time.

import { getCurrentAccountId, getDb } from "../../data/account/accountDb";
import { accountAbsolutePath, accountDbRelativePath } from "../../data/account/accountPaths";
import { configRelativeForm, copyFile, getAppConfigDir, getConfigFileInfo, getFileInfo, getFileOps, makeDirectory, normalizePath } from "../../data/account/fileOps";
import { errorText } from "../../data/db/errors";
import { save } from "../../platform/dialog";
import type { FileDigest } from "../../platform/fs";
import { ARCHIVE_MAX_BYTES, removeIfExists } from "./archiveChecks";
import {
  BACKUP_README_TEXT,
  backupFileName,
  buildManifest,
  columnText,
  dumpTablesForBackup,
  extensionWithDotOf,
  lastSegmentOf,
  rowsOf,
  type BackupExport,
} from "./archiveFormat";
import { FileSink } from "./zipWriter";

export interface BackupProgress {
  phase: string;
  current: number;
  total: number;
  percent: number;
}

export interface BackupResult {
  path: string;
  fileName: string;
  /** Set by an export: the archive is larger than what a restore on this device accepts. */
  overRestoreLimit?: boolean;
}

export interface BackupOptions {
  onProgress?: (progress: BackupProgress) => void;
  /** Called with the archive once it is written (before the save dialog of `exportBackupToChosenFile`). */
  onArchive?: (result: BackupResult) => void;
}

/** Appended to an export's success line when the restore of this device would refuse the archive. */
export const RESTORE_LIMIT_NOTE = ` Attention : l'archive dépasse ${ARCHIVE_MAX_BYTES / (1024 * 1024)} Mo ; l'import sur cet appareil la refusera.`;

const MIB = 1024 * 1024;
export const BACKUP_FILE_MAX_BYTES = 80 * MIB;
export const BACKUP_TOTAL_MAX_BYTES = 3 * 1024 * MIB;

const OPR_FILE_KINDS = [
  ["media", "opr_media"],
  ["documents", "opr_document_versions"],
  ["signatures", "opr_signatures"],
] as const;

export interface BackupProgressTracker {
  setTotal(total: number, phase: string): void;
  setPhase(phase: string): void;
  tick(phase?: string): void;
  done(): void;
}

export function createBackupProgress(onProgress?: (progress: BackupProgress) => void): BackupProgressTracker {
  let phase = "Préparation…";
  let current = 0;
  let total = 1;
  const report = () => {
    const percent = total <= 0 ? 0 : Math.min(100, Math.round((current / total) * 100));
    onProgress?.({ phase, current, total, percent });
  };
  return {
    setTotal(next, nextPhase) {
      total = Math.max(1, next);
      phase = nextPhase;
      current = Math.min(current, total);
      report();
    },
    setPhase(nextPhase) {
      phase = nextPhase;
      report();
    },
    tick(nextPhase) {
      if (nextPhase) phase = nextPhase;
      current = Math.min(total, current + 1);
      report();
    },
    done() {
      phase = "Terminé";
      current = total;
      report();
    },
  };
}

const nonBlank = (value: unknown) => typeof value === "string" && value.trim() !== "";

export function countBackupSteps(dump: BackupExport): number {
  let steps = 5 + rowsOf(dump, "photos").length;
  for (const report of rowsOf(dump, "reports")) {
    if (nonBlank(report.local_pdf_uri)) steps++;
    if (nonBlank(report.local_docx_uri)) steps++;
  }
  for (const [, table] of OPR_FILE_KINDS) steps += rowsOf(dump, table).length;
  steps += rowsOf(dump, "projects").filter((project) => nonBlank(project.cover_photo_uri)).length;
  if (nonBlank(rowsOf(dump, "app_settings_sanitized")[0]?.pdf_header_logo_uri)) steps++;
  return Math.max(1, steps);
}

/** The last segment of a path, or "fichier" when it is empty. */
export function baseNameOf(path: string): string {
  return lastSegmentOf(path) || "fichier";
}

/**
 * The stored file as the export adds it: the path to copy it from (relative
 * to the application data folder when it lies there) with its size and
 * CRC-32; nothing when it is missing, a folder or unreadable. A file over
 * 80 MiB fails the export.
 */
export async function storedFileForBackup(path: string): Promise<{ source: string; digest: FileDigest } | undefined> {
  let source: string;
  let digest: FileDigest;
  try {
    const relative = await configRelativeForm(path);
    source = relative !== null ? `${await getAppConfigDir()}/${relative}` : normalizePath(path);
    // One call of the host gives the size and the checksum; a missing file or a folder fails it.
    digest = await FileSink.digest(source);
  } catch {
    return undefined;
  }
  if (digest.size > BACKUP_FILE_MAX_BYTES) {
    throw new Error(`Fichier trop volumineux pour la sauvegarde (${Math.round(digest.size / MIB)} Mo, limite ${BACKUP_FILE_MAX_BYTES / MIB} Mo) : ${baseNameOf(path)}`);
  }
  return { source, digest };
}

interface ExportRun {
  sink: FileSink;
  /** Bytes of the database copy and stored files added so far. */
  bytes: number;
}

/**
 * Adds a stored file under `entryName`; false when it is left out. Its
 * bytes are copied into the archive by the host, never held by the page.
 */
export async function addBackupFile(run: ExportRun, entryName: string, storedPath: string): Promise<boolean> {
  const stored = await storedFileForBackup(storedPath);
  if (!stored) return false;
  run.bytes += stored.digest.size;
  if (run.bytes > BACKUP_TOTAL_MAX_BYTES) throw new Error("Sauvegarde trop volumineuse (limite ~3 Go). Libérez des photos/PDF locaux puis réessayez.");
  await run.sink.addFileFromPath(entryName, stored.source, stored.digest);
  return true;
}

export function toBackupError(error: unknown): Error {
  const message = errorText(error);
  const lower = message.toLowerCase();
  if (["trop volumineux", "trop volumineuse", "limite"].some((p) => lower.includes(p))) return error instanceof Error ? error : new Error(message);
  if (["invalid array length", "array buffer allocation", "out of memory", "heap", "rangeerror", "string length"].some((p) => lower.includes(p))) {
    return new Error("Sauvegarde impossible : volume trop important pour la mémoire. Libérez des médias locaux (onglet Médias) puis réessayez.");
  }
  return error instanceof Error ? error : new Error(String(error));
}

const withDot = (extension: string) => (extension === "" || extension.startsWith(".") ? extension : `.${extension}`);

/** Adds every stored file of the dump; yields the counts of the manifest. */
async function addStoredFiles(run: ExportRun, dump: BackupExport, progress: BackupProgressTracker) {
  const counts = { photos: 0, reports: 0, opr: 0, covers: 0, logo: false };
  const photos = rowsOf(dump, "photos");
  for (const [index, photo] of photos.entries()) {
    const uri = typeof photo.local_uri === "string" ? photo.local_uri : "";
    const id = columnText(photo, "id") || `p${counts.photos}`;
    if (uri !== "" && (await addBackupFile(run, `photos/${id}${extensionWithDotOf(uri, ".jpg")}`, uri))) counts.photos++;
    progress.tick(`Photos… (${index + 1}/${photos.length})`);
  }
  for (const report of rowsOf(dump, "reports")) {
    const id = columnText(report, "id") || "report";
    for (const [column, folder, fallback, phase] of [
      ["local_pdf_uri", "reports/pdf/", ".pdf", "Rapports PDF…"],
      ["local_docx_uri", "reports/docx/", ".docx", "Rapports Word…"],
    ] as const) {
      const uri = typeof report[column] === "string" ? (report[column] as string) : "";
      if (uri === "") continue;
      if (await addBackupFile(run, `${folder}${id}${withDot(extensionWithDotOf(uri, fallback))}`, uri)) counts.reports++;
      progress.tick(phase);
    }
  }
  for (const [kind, table] of OPR_FILE_KINDS) {
    for (const row of rowsOf(dump, table)) {
      const id = columnText(row, "id");
      const uri = columnText(row, "local_uri");
      if (id !== "" && uri !== "" && (await addBackupFile(run, `opr/${kind}/${id}${extensionWithDotOf(uri)}`, uri))) counts.opr++;
      progress.tick("Fichiers OPR…");
    }
  }
  for (const project of rowsOf(dump, "projects")) {
    const id = columnText(project, "id");
    const uri = columnText(project, "cover_photo_uri");
    if (id === "" || uri === "") continue;
    if (await addBackupFile(run, `assets/project-covers/${id}${extensionWithDotOf(uri, ".jpg")}`, uri)) counts.covers++;
    progress.tick("Couvertures…");
  }
  const logo = columnText(rowsOf(dump, "app_settings_sanitized")[0] ?? {}, "pdf_header_logo_uri");
  if (logo !== "") {
    counts.logo = await addBackupFile(run, `assets/settings/pdf-header-logo${extensionWithDotOf(logo, ".jpg")}`, logo);
    progress.tick("Logo PDF…");
  }
  return counts;
}

/** Adds the account database file as "database.sqlite" when it holds anything; yields whether it was added. */
async function addDatabaseCopy(run: ExportRun): Promise<boolean> {
  const accountId = getCurrentAccountId();
  if (accountId === null) return false;
  const relative = accountDbRelativePath(accountId);
  const info = await getConfigFileInfo(relative);
  if (!info.exists) return false;
  const data = await getFileOps().readFile(`${await getAppConfigDir()}/${relative}`);
  if (data.length === 0) return false;
  if (data.length > BACKUP_FILE_MAX_BYTES) throw new Error("Base SQLite trop volumineuse pour la sauvegarde ZIP.");
  run.bytes += data.length;
  await run.sink.addFile("database.sqlite", data);
  return true;
}

export async function createLocalBackup(options: BackupOptions = {}): Promise<BackupResult> {
  const progress = createBackupProgress(options.onProgress);
  progress.setTotal(1, "Préparation des données…");
  const folder = accountAbsolutePath("exports/");
  await makeDirectory(folder, { intermediates: true });
  const fileName = backupFileName();
  const path = folder + fileName;
  await removeIfExists(path);
  let sink: FileSink | null = null;
  try {
    const dump = await dumpTablesForBackup(await getDb());
    progress.setTotal(countBackupSteps(dump), "Création de l'archive…");
    progress.tick("Écriture des métadonnées…");
    sink = await FileSink.create(path);
    const run: ExportRun = { sink, bytes: 0 };
    await sink.addText("export.json", JSON.stringify(dump, null, 2));
    await sink.addText("README.txt", BACKUP_README_TEXT);
    progress.tick("Métadonnées…");
    const database = await addDatabaseCopy(run);
    progress.tick("Base de données…");
    const counts = await addStoredFiles(run, dump, progress);
    progress.setPhase("Finalisation…");
    await sink.addText("manifest.json", JSON.stringify(buildManifest({ database, ...counts }), null, 2));
    progress.tick("Finalisation…");
    await sink.finalize();
    progress.tick("Finalisation…");
    progress.done();
    const result = { path, fileName, overRestoreLimit: ((await getFileInfo(path)).size ?? 0) > ARCHIVE_MAX_BYTES };
    options.onArchive?.(result);
    return result;
  } catch (error) {
    await sink?.abort();
    await removeIfExists(path);
    throw toBackupError(error);
  }
}

/** The archive written, with a note when the restore of this program would refuse it for its size. */
export async function exportBackupToChosenFile(options: BackupOptions = {}): Promise<boolean> {
  const result = await createLocalBackup(options);
  options.onProgress?.({ phase: "Choix de l'emplacement…", current: 1, total: 1, percent: 100 });
  const chosen = await save({ defaultPath: result.fileName, filters: [{ name: "Archive ZIP", extensions: ["zip"] }] });
  if (!chosen) return false;
  await copyFile({ from: result.path, to: chosen });
  return true;
}

