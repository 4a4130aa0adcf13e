// The backup export: the signed-in account's tables, database copy and
// stored files written as one archive in the account's "exports/" folder,
// step by step with progress, then optionally copied where the user chooses.
// One stored file is in memory at a time.

import { getCurrentAccountId, getDb } from "../../data/account/accountDb";
import { accountAbsolutePath, accountDbRelativePath } from "../../data/account/accountPaths";
import { configRelativeForm, copyFile, fileInfoAt, getAppConfigDir, getFileOps, makeDirectory, normalizePath } from "../../data/account/fileOps";
import { errorText } from "../../data/db/errors";
import { save } from "../../platform/dialog";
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

/** The path the host copies a stored file from: relative to the application data folder when it lies there. */
async function sourceOf(storedPath: string): Promise<string> {
  const relative = await configRelativeForm(storedPath);
  return relative !== null ? `${await getAppConfigDir()}/${relative}` : normalizePath(storedPath);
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
    const files = group.flatMap((step) => (step.file ? [step.file] : []));
    const answers = files.length === 0 ? [] : await run.sink.addFilesFromPaths(
      await Promise.all(files.map(async ({ entryName, storedPath }) => ({ path: entryName, source: await sourceOf(storedPath) }))),
      { maxSize: BACKUP_FILE_MAX_BYTES, maxTotal: BACKUP_TOTAL_MAX_BYTES - run.bytes },
    );
    let next = 0;
    for (const step of group) {
      if (step.file) {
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
  if (["trop volumineux", "trop volumineuse", "limite"].some((p) => lower.includes(p))) return error instanceof Error ? error : new Error(message);
  if (["invalid array length", "array buffer allocation", "out of memory", "heap", "rangeerror", "string length"].some((p) => lower.includes(p))) {
    return new Error("Sauvegarde impossible : volume trop important pour la mémoire. Libérez des médias locaux (onglet Médias) puis réessayez.");
  }
  return error instanceof Error ? error : new Error(String(error));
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

/** The account database file, or null when there is no account, no such file, or it is empty. */
async function databaseFilePath(): Promise<string | null> {
  const accountId = getCurrentAccountId();
  if (accountId === null) return null;
  const path = `${await getAppConfigDir()}/${accountDbRelativePath(accountId)}`;
  const info = await fileInfoAt(path);
  return info.exists && !info.isDirectory && (info.size ?? 0) > 0 ? path : null;
}

export async function createLocalBackup(options: BackupOptions = {}): Promise<BackupResult> {
  const progress = createBackupProgress(options.onProgress);
  progress.setTotal(1, "Préparation des données…");
  const folder = accountAbsolutePath("exports/");
  // The tables are read and the database file looked at while the archive's
  // place is made ready: neither depends on it. A failure of the reading
  // counts once the place is ready (a failure of the folder comes first).
  const reading = Promise.all([getDb().then(dumpTablesForBackup), databaseFilePath()]);
  reading.catch(() => undefined);
  const fileName = backupFileName();
  const path = folder + fileName;
  // Whatever is at the path goes, while the folder is made: something there
  // means the folder exists already; nothing there is no failure.
  await Promise.all([makeDirectory(folder, { intermediates: true }), getFileOps().remove(path, true).catch(() => undefined)]);
  let sink: FileSink | null = null;
  try {
    // The archive file is created while the reading ends; whichever fails,
    // a file created meanwhile is closed and removed below.
    const [read, created] = await Promise.allSettled([reading, FileSink.create(path)]);
    if (created.status === "fulfilled") sink = created.value;
    if (read.status === "rejected") throw read.reason;
    if (created.status === "rejected") throw created.reason;
    const [dump, databasePath] = read.value;
    progress.setTotal(countBackupSteps(dump), "Création de l'archive…");
    progress.tick("Écriture des métadonnées…");
    const run: ExportRun = { sink: created.value, bytes: 0 };
    await run.sink.addText("export.json", JSON.stringify(dump, null, 2));
    await run.sink.addText("README.txt", BACKUP_README_TEXT);
    progress.tick("Métadonnées…");
    const counts = await addStoredFiles(run, dump, databasePath, progress);
    progress.setPhase("Finalisation…");
    await run.sink.addText("manifest.json", JSON.stringify(buildManifest(counts), null, 2));
    progress.tick("Finalisation…");
    await run.sink.finalize();
    progress.tick("Finalisation…");
    progress.done();
    const result = { path, fileName, overRestoreLimit: run.sink.size > ARCHIVE_MAX_BYTES };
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
  const chosen = await save({ title: "Enregistrer la sauvegarde", defaultPath: result.fileName, filters: [{ name: "Archive ZIP", extensions: ["zip"] }] });
  if (!chosen) return false;
  await copyFile({ from: result.path, to: chosen });
  return true;
}

