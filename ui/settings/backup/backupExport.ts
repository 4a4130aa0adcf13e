// The backup export: the signed-in account's tables, database copy and
// stored files written as one archive in the account's "exports/" folder,
// step by step with progress, then optionally copied where the user chooses.
// One stored file is in memory at a time.
//
// The archive is written under a hidden name ending in ".part" and renamed
// over its final name only once it is whole and on the disk: a failed or
// killed export never touches an earlier archive, and the latest-restore
// never sees an unfinished one. The database copy is made by SQLite (its
// online backup into a hidden file beside the archive): the program never
// opens the live database file itself. Only files inside the account's
// folder go into the archive. The synchronisation is held while it runs.

import { getCurrentAccountId, getDb } from "../../data/account/accountDb";
import { accountAbsolutePath, accountDbFileName, accountDbRelativePath, getAccountRootAbsolute } from "../../data/account/accountPaths";
import { configRelativeForm, copyFile, fileInfoAt, getAppConfigDir, getFileOps, makeDirectory, normalizePath } from "../../data/account/fileOps";
import { errorText, fileFailureText, isDiskFullError } from "../../data/db/errors";
import { withExclusiveDb } from "../../data/db/serial";
import { withSyncHeld } from "../../data/sync/syncHold";
import { save } from "../../platform/dialog";
import { backupDatabase } from "../../platform/sql";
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

interface ExportRun {
  sink: FileSink;
  /** Bytes of the database copy and stored files added so far. */
  bytes: number;
  /** The account's folder, absolute, ending in "/": no file is taken from outside it. */
  accountRoot: string;
  /** The name of the account's database file in that folder, never taken as a stored file. */
  databaseName: string;
}

/**
 * One step of the stored files: the progress phase it ticks, and the file it
 * adds when its row names one (`counted` tells which manifest count grows).
 */
interface FileStep {
  phase: string;
  file?: { entryName: string; storedPath: string; counted: keyof FileCounts };
}

interface FileCounts {
  database: number;
  photos: number;
  reports: number;
  opr: number;
  covers: number;
  logo: number;
}

/**
 * Steps handed to the host in one call: the progress moves after each such
 * group. The first call takes a fixed number; each later one as many as the
 * last call would have done in about `CALL_MS`, within bounds, so that the
 * progress moves that often on a slow disk and a fast disk is not held up by
 * many short calls.
 */
const FIRST_CALL_STEPS = 32;
const MIN_CALL_STEPS = 8;
const MAX_CALL_STEPS = 128;
const CALL_MS = 500;

/** `path` with its "." and ".." segments applied. */
function lexicallyResolved(path: string): string {
  const parts: string[] = [];
  for (const [index, part] of path.split("/").entries()) {
    if (part === "..") {
      if (parts.length > 1) parts.pop();
    } else if (part !== "." && (part !== "" || index === 0)) {
      parts.push(part);
    }
  }
  return parts.join("/");
}

/**
 * The path the host copies a stored file from (absolute), or null when the
 * file lies outside the account's folder (another account's file) or is one
 * of the account's database files: such a file is left out as a missing one.
 */
async function sourceOf(storedPath: string, accountRoot: string, databaseName: string): Promise<string | null> {
  const relative = await configRelativeForm(storedPath);
  const source = lexicallyResolved(relative !== null ? `${await getAppConfigDir()}/${relative}` : normalizePath(storedPath));
  if (!source.startsWith(accountRoot)) return null;
  const inAccount = source.slice(accountRoot.length);
  return [databaseName, `${databaseName}-wal`, `${databaseName}-shm`, `${databaseName}-journal`].includes(inAccount) ? null : source;
}

/**
 * Adds the stored files of `steps` in order, copied into the archive by the
 * host (never held by the page), and ticks each step. A file missing, a
 * folder or unreadable is left out; one over 80 MiB, or that brings the
 * files over 3 GiB in all, fails the export before it is written.
 */
async function addFileSteps(run: ExportRun, steps: FileStep[], progress: BackupProgressTracker, counts: FileCounts): Promise<void> {
  for (let from = 0, size = FIRST_CALL_STEPS; from < steps.length; ) {
    const group = steps.slice(from, from + size);
    from += group.length;
    const started = performance.now();
    // The database copy is a file of the export's own; the stored files are
    // taken from the account's folder only.
    const sources = await Promise.all(
      group.map((step) => (!step.file ? null : step.file.counted === "database" ? step.file.storedPath : sourceOf(step.file.storedPath, run.accountRoot, run.databaseName))),
    );
    const files = group.flatMap((step, i) => (step.file && sources[i] !== null ? [{ path: step.file.entryName, source: sources[i] as string }] : []));
    const answers = files.length === 0 ? [] : await run.sink.addFilesFromPaths(files, { maxSize: BACKUP_FILE_MAX_BYTES, maxTotal: BACKUP_TOTAL_MAX_BYTES - run.bytes });
    let next = 0;
    for (const [i, step] of group.entries()) {
      if (step.file && sources[i] !== null) {
        const answer = answers[next++];
        if (answer && "overLimit" in answer) {
          if (step.file.counted === "database") throw new Error("Base SQLite trop volumineuse pour la sauvegarde ZIP.");
          if (answer.size > BACKUP_FILE_MAX_BYTES) {
            throw new Error(`Fichier trop volumineux pour la sauvegarde (${Math.round(answer.size / MIB)} Mo, limite ${BACKUP_FILE_MAX_BYTES / MIB} Mo) : ${baseNameOf(step.file.storedPath)}`);
          }
          throw new Error("Sauvegarde trop volumineuse (limite ~3 Go). Libérez des photos/PDF locaux puis réessayez.");
        }
        if (answer && "crc32" in answer) {
          run.bytes += answer.size;
          counts[step.file.counted]++;
        }
      }
      progress.tick(step.phase);
    }
    const took = Math.max(1, performance.now() - started);
    size = Math.min(MAX_CALL_STEPS, Math.max(MIN_CALL_STEPS, Math.round((group.length * CALL_MS) / took)));
  }
}

export function toBackupError(error: unknown): Error {
  const message = errorText(error);
  const lower = message.toLowerCase();
  if (isDiskFullError(error)) return new Error("Sauvegarde impossible : espace disque insuffisant. Libérez de la place puis réessayez.");
  if (["trop volumineux", "trop volumineuse", "limite"].some((p) => lower.includes(p))) return error instanceof Error ? error : new Error(message);
  if (["invalid array length", "array buffer allocation", "out of memory", "heap", "rangeerror", "string length"].some((p) => lower.includes(p))) {
    return new Error("Sauvegarde impossible : volume trop important pour la mémoire. Libérez des médias locaux (onglet Médias) puis réessayez.");
  }
  return error instanceof Error ? error : new Error(`Sauvegarde impossible : ${message}`);
}

const withDot = (extension: string) => (extension === "" || extension.startsWith(".") ? extension : `.${extension}`);

/** The steps of the stored files of the dump, in the order of the archive. */
function storedFileSteps(dump: BackupExport): FileStep[] {
  const steps: FileStep[] = [];
  const add = (phase: string, counted: keyof FileCounts, entryName: string, storedPath: string) => steps.push({ phase, file: { entryName, storedPath, counted } });
  const photos = rowsOf(dump, "photos");
  for (const [index, photo] of photos.entries()) {
    const uri = typeof photo.local_uri === "string" ? photo.local_uri : "";
    const phase = `Photos… (${index + 1}/${photos.length})`;
    // A row without its own id is named by the number of photos before it.
    const id = columnText(photo, "id") || `p${index}`;
    if (uri === "") steps.push({ phase });
    else add(phase, "photos", `photos/${id}${extensionWithDotOf(uri, ".jpg")}`, uri);
  }
  for (const report of rowsOf(dump, "reports")) {
    const id = columnText(report, "id") || "report";
    for (const [column, folder, fallback, phase] of [
      ["local_pdf_uri", "reports/pdf/", ".pdf", "Rapports PDF…"],
      ["local_docx_uri", "reports/docx/", ".docx", "Rapports Word…"],
    ] as const) {
      const uri = typeof report[column] === "string" ? (report[column] as string) : "";
      if (uri !== "") add(phase, "reports", `${folder}${id}${withDot(extensionWithDotOf(uri, fallback))}`, uri);
    }
  }
  for (const [kind, table] of OPR_FILE_KINDS) {
    for (const row of rowsOf(dump, table)) {
      const id = columnText(row, "id");
      const uri = columnText(row, "local_uri");
      if (id !== "" && uri !== "") add("Fichiers OPR…", "opr", `opr/${kind}/${id}${extensionWithDotOf(uri)}`, uri);
      else steps.push({ phase: "Fichiers OPR…" });
    }
  }
  for (const project of rowsOf(dump, "projects")) {
    const id = columnText(project, "id");
    const uri = columnText(project, "cover_photo_uri");
    if (id !== "" && uri !== "") add("Couvertures…", "covers", `assets/project-covers/${id}${extensionWithDotOf(uri, ".jpg")}`, uri);
  }
  const logo = columnText(rowsOf(dump, "app_settings_sanitized")[0] ?? {}, "pdf_header_logo_uri");
  if (logo !== "") add("Logo PDF…", "logo", `assets/settings/pdf-header-logo${extensionWithDotOf(logo, ".jpg")}`, logo);
  return steps;
}

/**
 * Adds the database copy (`databasePath`, when there is one) and every
 * stored file of the dump, copied by the host in the same calls; yields the
 * counts of the manifest.
 */
async function addStoredFiles(run: ExportRun, dump: BackupExport, databasePath: string | null, progress: BackupProgressTracker) {
  const counts: FileCounts = { database: 0, photos: 0, reports: 0, opr: 0, covers: 0, logo: 0 };
  const phase = "Base de données…";
  const database: FileStep = databasePath === null ? { phase } : { phase, file: { entryName: "database.sqlite", storedPath: databasePath, counted: "database" } };
  await addFileSteps(run, [database, ...storedFileSteps(dump)], progress, counts);
  return { ...counts, database: counts.database > 0, logo: counts.logo > 0 };
}

/** Marks the files an export is still writing in the "exports/" folder. */
const PART_SUFFIX = ".part";

/**
 * Copies the account's database, as committed, into `path` through SQLite,
 * between two flows of the database (never inside a transaction); yields
 * `path`, or null when there is no account or the copy is empty.
 */
async function copyDatabase(path: string): Promise<string | null> {
  const accountId = getCurrentAccountId();
  if (accountId === null) return null;
  const target = await configRelativeForm(path);
  if (target === null) return null;
  const db = await getDb();
  await withExclusiveDb(db, () => backupDatabase(`sqlite:${accountDbRelativePath(accountId)}`, `sqlite:${target}`));
  const info = await fileInfoAt(path);
  return info.exists && !info.isDirectory && (info.size ?? 0) > 0 ? path : null;
}

/** Removes what killed exports left in the folder (their ".part" files); failures are ignored. */
async function removeLeftoverParts(folder: string): Promise<void> {
  try {
    const entries = await getFileOps().readDir(folder);
    await Promise.all(entries.filter(({ name }) => name.startsWith(".") && name.endsWith(PART_SUFFIX)).map(({ name }) => removeIfExists(folder + name)));
  } catch {
    // A leftover stays until the next export; it is never taken for an archive.
  }
}

export function createLocalBackup(options: BackupOptions = {}): Promise<BackupResult> {
  // The synchronisation would write the rows and files being read.
  return withSyncHeld(() => writeLocalBackup(options));
}

async function writeLocalBackup(options: BackupOptions): Promise<BackupResult> {
  const progress = createBackupProgress(options.onProgress);
  progress.setTotal(1, "Préparation des données…");
  const folder = accountAbsolutePath("exports/");
  const accountId = getCurrentAccountId();
  const fileName = backupFileName();
  const path = folder + fileName;
  const token = `${Date.now()}-${Math.random().toString(16).slice(2)}`;
  const partPath = `${folder}.${fileName}.${token}${PART_SUFFIX}`;
  const databasePart = `${folder}.database-${token}.sqlite${PART_SUFFIX}`;
  await makeDirectory(folder, { intermediates: true });
  await removeLeftoverParts(folder);
  let sink: FileSink | null = null;
  try {
    // The tables are read, the database copied and the archive file created side by side.
    const reading = Promise.all([getDb().then(dumpTablesForBackup), copyDatabase(databasePart)]);
    const [read, created] = await Promise.allSettled([reading, FileSink.create(partPath)]);
    if (created.status === "fulfilled") sink = created.value;
    if (read.status === "rejected") throw read.reason;
    if (created.status === "rejected") throw created.reason;
    const [dump, databasePath] = read.value;
    progress.setTotal(countBackupSteps(dump), "Création de l'archive…");
    progress.tick("Écriture des métadonnées…");
    const accountRoot = `${lexicallyResolved(normalizePath(getAccountRootAbsolute())).replace(/\/+$/, "")}/`;
    const run: ExportRun = { sink: created.value, bytes: 0, accountRoot, databaseName: accountId === null ? "" : accountDbFileName(accountId) };
    await run.sink.addText("export.json", JSON.stringify(dump, null, 2));
    await run.sink.addText("README.txt", BACKUP_README_TEXT);
    progress.tick("Métadonnées…");
    const counts = await addStoredFiles(run, dump, databasePath, progress);
    progress.setPhase("Finalisation…");
    await run.sink.addText("manifest.json", JSON.stringify(buildManifest(counts), null, 2));
    progress.tick("Finalisation…");
    // Whole and on the disk: only now does it take the archive's name.
    await run.sink.finalize();
    await getFileOps().rename(partPath, path);
    progress.tick("Finalisation…");
    progress.done();
    const result = { path, fileName, overRestoreLimit: run.sink.size > ARCHIVE_MAX_BYTES };
    options.onArchive?.(result);
    return result;
  } catch (error) {
    await sink?.abort();
    await removeIfExists(partPath);
    throw toBackupError(error);
  } finally {
    await removeIfExists(databasePart);
  }
}

/** The archive written, with a note when the restore of this program would refuse it for its size. */
export async function exportBackupToChosenFile(options: BackupOptions = {}): Promise<boolean> {
  const result = await createLocalBackup(options);
  options.onProgress?.({ phase: "Choix de l'emplacement…", current: 1, total: 1, percent: 100 });
  const chosen = await save({ title: "Enregistrer la sauvegarde", defaultPath: result.fileName, filters: [{ name: "Archive ZIP", extensions: ["zip"] }] });
  if (!chosen) return false;
  try {
    await copyFile({ from: result.path, to: chosen });
  } catch (error) {
    throw new Error(`Copie de l'archive impossible : ${fileFailureText(error)}. L'archive reste dans le dossier exports du compte.`);
  }
  return true;
}

