// The restore of a backup archive into the signed-in account: the archive is
// checked, its files extracted into a staging folder, every business table
// emptied and refilled in one transaction (foreign keys off, the append-only
// guards lifted inside it only), every row made a never-synchronised local
// row, and then the files renamed into the account folder. A journal of
// the moves, written before the transaction, and a token stored by it let
// the next binding of the account finish a restore cut short after its
// commit, or drop one cut short before (ui/data/account/restoreJournal.ts):
// the account is wholly restored or wholly as it was. The synchronisation
// is held and the database kept to this flow while it runs; a failure
// before the commit leaves the account's rows and files as they were.

import { getCurrentAccountId, getDb } from "../../data/account/accountDb";
import { accountAbsolutePath, accountDirRelative, getAccountRootAbsolute } from "../../data/account/accountPaths";
import { getAppConfigDir, getFileInfo, getFileOps, makeDirectory } from "../../data/account/fileOps";
import type { DbAdapter } from "../../data/db/dbAdapter";
import { errorText, isDiskFullError } from "../../data/db/errors";
import { nowIso } from "../../data/db/ids";
import { withExclusiveDb } from "../../data/db/serial";
import { withTransaction } from "../../data/db/transaction";
import { OPR_APPEND_ONLY_TRIGGERS_SQL } from "../../data/schema/oprSchema";
import { publishSyncChange } from "../../data/sync/syncChanges";
import { withSyncHeld } from "../../data/sync/syncHold";
import { SYNC_STATE_KEYS } from "../../data/sync/syncStateRepository";
import { applyJournalMoves, removeRestoreWork, RESTORE_TOKEN_KEY, STAGING_PREFIX, writeRestoreJournal } from "../../data/account/restoreJournal";
import { restoreArchiveFiles, type ExtractionProgress, type RestoredFiles } from "./archiveFiles";
import { checkArchiveSizes, checkBackupVersion, copyArchiveForImport, openArchiveFile } from "./archiveChecks";
import { columnValue, detectBackupVersion, hasColumn, rowsOf, type BackupExport, type BackupRow } from "./archiveFormat";
import type { BackupProgress, BackupResult } from "./backupExport";
import { ZipArchive } from "./zipReader";

export const BACKUP_DELETE_ORDER = [
  "opr_signatures",
  "opr_deliveries",
  "opr_document_versions",
  "opr_documents",
  "opr_media",
  "opr_observation_events",
  "opr_observations",
  "opr_participants",
  "opr_locations",
  "opr_sessions",
  "reports",
  "photos",
  "observations",
  "observation_subcategories",
  "meeting_attendees",
  "meetings",
  "lots",
  "company_lots",
  "lot_catalog",
  "companies",
  "projects",
  "app_settings",
] as const;

const INSERT_ORDER = [
  "projects",
  "companies",
  "lot_catalog",
  "company_lots",
  "lots",
  "meetings",
  "meeting_attendees",
  "observation_subcategories",
  "observations",
  "photos",
  "reports",
  "opr_sessions",
  "opr_locations",
  "opr_participants",
  "opr_observations",
  "opr_observation_events",
  "opr_media",
  "opr_documents",
  "opr_document_versions",
  "opr_deliveries",
  "opr_signatures",
  "app_settings",
] as const;

const GUARD_TRIGGERS = ["trg_opr_events_no_delete", "trg_opr_versions_no_delete", "trg_opr_deliveries_no_delete", "trg_opr_signatures_no_delete"];

// Every restored table has the synchronisation's columns but the observation subcategories.
const SYNCED_TABLES = INSERT_ORDER.filter((table) => table !== "observation_subcategories");

const RESET_SYNC_KEYS = [
  "last_pull_at",
  "last_sync_ok_at",
  "last_sync_error",
  "initial_push_v2_done",
  "last_pull_files_json",
  "last_cloud_status_json",
  "skipped_cloud_media_json",
];

/** The catalogue renumbering of the built-in lots: id, old code, new code. */
const CATALOG_SHIFTS: Array<[string, string, string]> = [
  ["lot_19_pisciniste", "19", "20"],
  ["lot_18_cvc_plb", "18", "19"],
  ["lot_17_cfo_cfa", "17", "18"],
  ["lot_16_peinture_interieure", "16", "17"],
  ["lot_15_revetements_sol_souples", "15", "16"],
  ["lot_14_revetements_durs", "14", "15"],
  ["lot_13_ascensoriste", "13", "14"],
  ["lot_12_ferronnerie_metalerie", "12", "13"],
  ["lot_11_menuiseries_interieures", "11", "12"],
  ["lot_10_preparation_supports_sols", "10", "11"],
  ["lot_09_platrerie_isolation", "09", "10"],
  ["lot_08_traitement_facades", "08", "09"],
];

/** Project lots renumbered with the catalogue: old number, name. */
const PROJECT_LOT_SHIFTS: Array<[string, string]> = [
  ["08", "Traitement des façades"],
  ["09", "Plâtrerie / Isolation"],
  ["10", "Préparation des supports de sols"],
  ["11", "Menuiseries intérieures"],
  ["12", "Ferronnerie / Métallerie"],
  ["13", "Ascensoriste"],
  ["14", "Revêtements durs"],
  ["15", "Revêtements de sol souples"],
  ["16", "Peinture intérieure"],
  ["17", "CFO / CFA"],
  ["18", "CVC / PLB"],
  ["19", "Pisciniste"],
];

export async function tableColumns(db: DbAdapter, table: string): Promise<string[]> {
  const rows = await db.getAllAsync<{ name: string }>(`PRAGMA table_info(${table});`);
  return rows.map((row) => row.name);
}

/**
 * The value bound for a column: booleans as 1 and 0, a missing value as
 * NULL, text and numbers unchanged. A JSON object or list cannot be a
 * column's value: it refuses the archive rather than storing its text.
 */
function toSqlValue(table: string, column: string, value: unknown): unknown {
  if (value === undefined || value === null) return null;
  if (value === true) return 1;
  if (value === false) return 0;
  if (typeof value === "object") throw new Error(`Archive refusée : valeur invalide pour la colonne ${column} de la table ${table}.`);
  return value;
}

export async function insertRestoredRows(db: DbAdapter, table: string, rows: readonly BackupRow[]): Promise<void> {
  if (rows.length === 0) return;
  const columns = await tableColumns(db, table);
  if (columns.length === 0) return;
  // Consecutive rows filling the same columns go in one call: one statement, bound once per row.
  let batch: { present: string[]; values: unknown[][] } | null = null;
  const flush = async () => {
    if (batch === null) return;
    const { present, values } = batch;
    batch = null;
    await db.runRowsAsync(`INSERT INTO ${table} (${present.join(", ")}) VALUES (${present.map(() => "?").join(", ")});`, values);
  };
  for (const row of rows) {
    if (row === null || typeof row !== "object" || Array.isArray(row)) throw new Error(`Archive refusée : ligne invalide dans la table ${table}.`);
    const present = columns.filter((column) => hasColumn(row, column));
    if (present.length === 0) continue;
    const values = present.map((column) => toSqlValue(table, column, columnValue(row, column)));
    if (batch === null || batch.present.join(",") !== present.join(",")) {
      await flush();
      batch = { present, values: [] };
    }
    batch.values.push(values);
  }
  await flush();
}

/**
 * The catalogue renumbering, dated `now` (ISO-8601 UTC, like every time the
 * synchronisation compares; the restore's own instant by default).
 */
export async function fixLotCatalogAfterImport(db: DbAdapter, now: string = nowIso()): Promise<void> {
  await db.runAsync(
    "INSERT OR IGNORE INTO lot_catalog (id, code, name, category, display_order, is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?);",
    ["lot_08_echafaudage", "08", "Echafaudage", "chantier", 8, now, now],
  );
  for (const [id, oldCode, newCode] of CATALOG_SHIFTS) {
    await db.runAsync("UPDATE lot_catalog SET code = ?, display_order = ?, updated_at = ? WHERE id = ? AND code = ?;", [newCode, Number(newCode), now, id, oldCode]);
  }
  const cases = PROJECT_LOT_SHIFTS.map(() => "WHEN number = ? AND name = ? THEN ?").join(" ");
  const numberArgs = PROJECT_LOT_SHIFTS.flatMap(([number, name]) => [number, name, String(Number(number) + 1).padStart(2, "0")]);
  const orderArgs = PROJECT_LOT_SHIFTS.flatMap(([number, name]) => [number, name, Number(number) + 1]);
  await db.runAsync(
    `UPDATE lots SET number = CASE ${cases} ELSE number END, display_order = CASE ${cases} ELSE display_order END, updated_at = ? WHERE deleted_at IS NULL;`,
    [...numberArgs, ...orderArgs, now],
  );
}

export async function resetSyncIdsAfterImport(db: DbAdapter): Promise<void> {
  for (const table of SYNCED_TABLES) await db.runAsync(`UPDATE ${table} SET server_id = NULL, cloud_version = 0;`);
  await db.runAsync("DELETE FROM sync_queue;");
  await db.runAsync(`DELETE FROM sync_state WHERE key IN (${RESET_SYNC_KEYS.map(() => "?").join(", ")});`, RESET_SYNC_KEYS);
}

/** Rows that never change once written: the cloud never changes or deletes them either. */
const APPEND_ONLY_TABLES = ["opr_observation_events", "opr_document_versions", "opr_deliveries", "opr_signatures"];

/**
 * Dates every restored row of the synchronised tables at the restore (its
 * version time: updated_at, created_at for the company-lot links), as
 * ISO-8601 UTC text, so that the restored data wins over every cloud copy
 * older than the restore, here at the next pull and on the cloud when it
 * is pushed.
 */
export async function stampRestoredRows(db: DbAdapter, restoredAt: string): Promise<void> {
  for (const table of SYNCED_TABLES) {
    if (APPEND_ONLY_TABLES.includes(table)) continue;
    const column = table === "company_lots" ? "created_at" : "updated_at";
    if ((await tableColumns(db, table)).includes(column)) await db.runAsync(`UPDATE ${table} SET ${column} = ?;`, [restoredAt]);
  }
}

/** The rows to insert for a table: the rewritten copies for the tables with files, else the archive's own. */
function rowsToInsert(table: string, exported: BackupExport, files: RestoredFiles): BackupRow[] {
  const rewritten: Record<string, BackupRow[]> = {
    projects: files.projects,
    photos: files.photos,
    reports: files.reports,
    opr_media: files.oprMedia,
    opr_document_versions: files.oprDocumentVersions,
    opr_signatures: files.oprSignatures,
    app_settings: files.appSettings,
  };
  return rewritten[table] ?? rowsOf(exported, table);
}

/**
 * Replaces every business table in one transaction on the connection held
 * for this flow, storing the restore's `token` with them: a failure rolls
 * everything back, token included.
 */
async function replaceTables(exported: BackupExport, files: RestoredFiles, token: string): Promise<void> {
  const db = await getDb();
  await withExclusiveDb(db, async (session) => {
    await session.execAsync("PRAGMA foreign_keys = OFF;");
    try {
      await withTransaction(session, async (tx) => {
        for (const trigger of GUARD_TRIGGERS) await tx.execAsync(`DROP TRIGGER IF EXISTS ${trigger};`);
        for (const table of BACKUP_DELETE_ORDER) await tx.execAsync(`DELETE FROM ${table};`);
        await tx.execAsync(OPR_APPEND_ONLY_TRIGGERS_SQL);
        for (const table of INSERT_ORDER) await insertRestoredRows(tx, table, rowsToInsert(table, exported, files));
        const restoredAt = nowIso();
        await fixLotCatalogAfterImport(tx, restoredAt);
        await resetSyncIdsAfterImport(tx);
        await stampRestoredRows(tx, restoredAt);
        const dangling = await tx.getAllAsync("PRAGMA foreign_key_check;");
        if (dangling.length > 0) throw new Error("Archive refusée : données incohérentes (intégrité référentielle).");
        await tx.runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?), (?, '1');", [RESTORE_TOKEN_KEY, token, SYNC_STATE_KEYS.restoredRowsUnqueued]);
      });
    } finally {
      await session.execAsync("PRAGMA foreign_keys = ON;");
    }
  });
}

/** The JSON of an archive's entry `name`; a broken one refuses the archive. */
function parseJson(text: string, name: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(`Archive invalide : ${name} illisible (JSON incorrect).`);
  }
}

/**
 * The error a failed restore shows: a full disk and a bare text of the host
 * (a file call's rejection) become French sentences; French errors pass.
 */
function toRestoreError(error: unknown): Error {
  if (isDiskFullError(error) && !errorText(error).includes("prochaine ouverture")) {
    return new Error("Restauration impossible : espace disque insuffisant. Libérez de la place puis réessayez.");
  }
  return error instanceof Error ? error : new Error(`Restauration impossible : ${errorText(error)}`);
}

function asExport(value: unknown): BackupExport {
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw new Error("Archive invalide : export.json n'est pas un objet JSON.");
  return value as BackupExport;
}

export interface RestoreOptions {
  /** Told of each stage of the restore: its phase and how far it went. */
  onProgress?: (progress: BackupProgress) => void;
}

/** The share of the bar the extraction of the files takes, after the reading of the archive. */
const READ_PERCENT = 5;
const EXTRACTED_PERCENT = 90;

/** The restore's progress: one step in all, the phase naming where it is. */
function restoreProgress(phase: string, percent: number): BackupProgress {
  return { phase, current: 0, total: 1, percent };
}

/** The extraction's part of the bar, by the bytes written (by the files when none have bytes). */
function extractionProgress({ files, totalFiles, bytes, totalBytes }: ExtractionProgress): BackupProgress {
  const share = totalBytes > 0 ? bytes / totalBytes : totalFiles > 0 ? files / totalFiles : 1;
  return restoreProgress(`Restauration… fichiers ${files} / ${totalFiles}`, Math.round(READ_PERCENT + share * (EXTRACTED_PERCENT - READ_PERCENT)));
}

export async function importBackupArchive(path: string, options: RestoreOptions = {}): Promise<void> {
  try {
    // Held from the copy of the archive on: a run must not pull or push in between.
    await withSyncHeld(() => restoreArchive(path, options.onProgress ?? (() => undefined)));
  } catch (error) {
    throw toRestoreError(error);
  }
}

async function restoreArchive(path: string, onProgress: (progress: BackupProgress) => void): Promise<void> {
  onProgress(restoreProgress("Lecture de l'archive…", 0));
  const accountRoot = getAccountRootAbsolute().replace(/[/\\]+$/, "") + "/";
  const copy = await copyArchiveForImport(path);
  try {
    const archive = await openArchiveFile(copy.path, copy.sizeBytes);
    try {
      await restoreFromArchive(archive, accountRoot, onProgress);
    } finally {
      await archive.file!.reader.close().catch(() => undefined);
    }
  } finally {
    await copy.cleanup();
  }
}

/** The restore proper, from the opened archive: checks, extraction into a staging folder, the tables, the moves. */
async function restoreFromArchive(archive: ZipArchive, accountRoot: string, onProgress: (progress: BackupProgress) => void): Promise<void> {
  checkArchiveSizes(archive);
  // Every entry's data must lie within its own record: an archive whose entries overlap is refused before anything is written.
  await archive.checkDataParts(archive.entries);
  const exportEntry = archive.find("export.json");
  if (!exportEntry) throw new Error("Archive invalide : export.json manquant.");
  const exported = asExport(parseJson(await archive.readTextInSlices(exportEntry), "export.json"));
  const manifestEntry = archive.find("manifest.json");
  const manifest = manifestEntry ? parseJson(await archive.readTextInSlices(manifestEntry), "manifest.json") : null;
  checkBackupVersion(detectBackupVersion(manifest, exported));

  const random = () => Math.random().toString(16).slice(2);
  const stagingName = `${STAGING_PREFIX}${Date.now()}-${random()}`;
  const staging = accountAbsolutePath(`${stagingName}/`);
  const token = `${Date.now()}-${random()}`;
  let replaced = false;
  try {
    await makeDirectory(staging, { intermediates: true });
    const files = await restoreArchiveFiles(archive, exported, staging, accountRoot, (extracted) => onProgress(extractionProgress(extracted)));
    await writeRestoreJournal(staging, { token, moves: files.fileMoves });
    onProgress(restoreProgress("Restauration des données…", EXTRACTED_PERCENT));
    await replaceTables(exported, files, token);
    replaced = true;
    onProgress(restoreProgress("Mise en place des fichiers…", 95));
    try {
      await applyJournalMoves(files.fileMoves);
    } catch (error) {
      throw new Error(`${errorText(error)} Les fichiers restants seront mis en place à la prochaine ouverture du compte.`);
    }
    await removeRestoreWork(accountRoot, stagingName);
    await (await getDb()).runAsync("DELETE FROM sync_state WHERE key = ?;", [RESTORE_TOKEN_KEY]);
  } catch (error) {
    // Before the commit nothing of the account changed: the staged files go.
    if (!replaced) await removeRestoreWork(accountRoot, stagingName);
    throw error;
  } finally {
    // Open pages read the replaced data again.
    if (replaced) publishSyncChange({ dataChanged: true });
  }
}

/** The names in a folder; a missing folder or a file gives none. */
export async function listFolderNames(folder: string): Promise<string[]> {
  const names = async (path: string) => {
    const info = await getFileInfo(path);
    if (!info.exists || !info.isDirectory) return [];
    return (await getFileOps().readDir(path)).map((entry) => entry.name).filter((name) => name !== "");
  };
  try {
    return await names(folder);
  } catch {
    const accountId = getCurrentAccountId();
    if (accountId === null) throw new Error("Aucun compte connecté : stockage local indisponible.");
    return names(`${await getAppConfigDir()}/${accountDirRelative(accountId)}/exports/`);
  }
}

export function pickLatestBackupName(names: readonly string[]): string | undefined {
  const candidates = names.filter((name) => name.toLowerCase().endsWith(".zip") && name.startsWith("backup-corvalinde-"));
  return candidates.sort((a, b) => b.localeCompare(a))[0];
}

export async function importLatestLocalBackup(options: RestoreOptions = {}): Promise<BackupResult> {
  const folder = accountAbsolutePath("exports/");
  const info = await getFileInfo(folder);
  if (!info.exists || !info.isDirectory) throw new Error("Aucune archive locale trouvée (dossier exports absent).");
  const name = pickLatestBackupName(await listFolderNames(folder));
  if (!name) throw new Error("Aucune archive backup-corvalinde-*.zip trouvée dans exports.");
  const path = folder + name;
  await importBackupArchive(path, options);
  return { path, fileName: name };
}
