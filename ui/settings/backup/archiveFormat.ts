// What a backup archive holds and how its entries are named: the JSON dump of
// the business tables ("export.json"), the fixed README, the manifest, the
// entry-name rules shared by the export and the restore, and the version of
// an archive as the restore reads it.

import type { DbAdapter } from "../../data/db/dbAdapter";

export const BACKUP_SCHEMA_VERSION = 3;
export const BACKUP_APP_VERSION = "1.0.12";

/** The tables of "export.json", under their own keys, in key order (settings and migrations apart). */
export const BACKUP_TABLES = [
  "projects",
  "companies",
  "lots",
  "meetings",
  "meeting_attendees",
  "observations",
  "observation_subcategories",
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
  "lot_catalog",
  "company_lots",
] as const;

export type BackupRow = Record<string, unknown>;

/** The content of "export.json": `backup_schema_version`, `exportedAt` and one array of rows per table key. */
export type BackupExport = { backup_schema_version?: unknown; exportedAt?: unknown } & Record<string, unknown>;

export interface BackupManifest {
  appName: string;
  exportedAt: string;
  version: string;
  backupSchemaVersion: number;
  includesDatabase: boolean;
  includesJsonExport: boolean;
  includesPhotos: boolean;
  includesReports: boolean;
  includesOpr: boolean;
  excludesSecrets: boolean;
  warning: string;
}

export const BACKUP_README_TEXT = [
  "Corvalinde — export de sauvegarde",
  "================================",
  "",
  "Ce dossier ZIP a été généré depuis l'application Corvalinde (Desktop).",
  "",
  "Contenu typique :",
  "- manifest.json : métadonnées de l'export",
  "- export.json : données métier (tables SQLite exportées en JSON)",
  "- database.sqlite : copie de la base locale (si disponible au moment de l'export)",
  "- photos/ : copies des fichiers photos référencés",
  "- reports/pdf et reports/docx : pièces jointes de comptes rendus générés",
  "- opr/ : photos, documents et signatures OPR locaux",
  "",
  "Sécurité : aucune clé API ni secret coffre-fort n'est inclus dans cet export.",
  "",
  "Restauration : Paramètres > Sauvegarde > Importer un fichier ZIP.",
  "",
].join("\n");

/**
 * The dump of "export.json", every table read in one exchange; a table that
 * cannot be read (or a failed exchange) gives an empty array. The table
 * names are the fixed ones above, never a value from outside.
 */
export async function dumpTablesForBackup(db: DbAdapter): Promise<BackupExport> {
  const names = [...BACKUP_TABLES, "app_settings", "schema_migrations"];
  const answers = await db.getAllOfEachAsync(names.map((table) => `SELECT * FROM ${table}`)).catch(() => []);
  const byTable = new Map(names.map((table, i) => [table, Array.isArray(answers[i]) ? answers[i] : []]));
  const dump: BackupExport = { backup_schema_version: BACKUP_SCHEMA_VERSION, exportedAt: new Date().toISOString() };
  for (const table of BACKUP_TABLES) dump[table] = byTable.get(table);
  dump.app_settings_sanitized = byTable.get("app_settings");
  dump.schema_migrations = byTable.get("schema_migrations");
  return dump;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** Local year-month-day-hour-minute of `at`, as in the archive name. */
export function backupTimestamp(at: Date = new Date()): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}-${pad(at.getHours())}-${pad(at.getMinutes())}`;
}

export function backupFileName(at: Date = new Date()): string {
  return `backup-corvalinde-${backupTimestamp(at)}.zip`;
}

export function buildManifest(counts: { database: boolean; photos: number; reports: number; opr: number; covers: number; logo: boolean }): BackupManifest {
  const assets = counts.covers > 0 || counts.logo || counts.opr > 0;
  return {
    appName: "Corvalinde",
    exportedAt: new Date().toISOString(),
    version: BACKUP_APP_VERSION,
    backupSchemaVersion: BACKUP_SCHEMA_VERSION,
    includesDatabase: counts.database,
    includesJsonExport: true,
    includesPhotos: counts.photos > 0,
    includesReports: counts.reports > 0,
    includesOpr: counts.opr > 0,
    excludesSecrets: true,
    warning: assets
      ? "This export does not include API keys or vault secrets. Project and settings image assets are included when available."
      : "This export does not include API keys or vault secrets.",
  };
}

/** The last segment of a stored path, without what follows the first "?". */
export function lastSegmentOf(path: string): string {
  const clean = path.split("?")[0];
  const segments = clean.split(/[/\\]/);
  return segments[segments.length - 1];
}

/** The extension of a name (dot included, case kept) when its last "." is not its first character; else empty. */
export function extensionOfName(name: string): string {
  const clean = name.split("?")[0];
  const dot = clean.lastIndexOf(".");
  return dot > 0 ? clean.slice(dot) : "";
}

/** The extension of a stored path's last segment, or `fallback`. */
export function extensionWithDotOf(path: string, fallback = ""): string {
  return extensionOfName(lastSegmentOf(path)) || fallback;
}

/** "\\" as "/", one leading byte-order mark removed. */
export function normalizeEntryName(name: string): string {
  return name.replace(/\\/g, "/").replace(/^\uFEFF/, "");
}

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The version of an archive from its manifest and export (0 when neither says). */
export function detectBackupVersion(manifest: unknown, exported: unknown): number {
  const fromManifest = (manifest as { backupSchemaVersion?: unknown } | null)?.backupSchemaVersion;
  if (isFiniteNumber(fromManifest)) return fromManifest;
  const fromExport = (exported as { backup_schema_version?: unknown } | null)?.backup_schema_version;
  if (isFiniteNumber(fromExport)) return fromExport;
  return Array.isArray((exported as { projects?: unknown } | null)?.projects) ? 1 : 0;
}

/** The rows of a table key; a missing or non-list key gives none. */
export function rowsOf(exported: BackupExport, key: string): BackupRow[] {
  const value = exported[key];
  return Array.isArray(value) ? (value as BackupRow[]) : [];
}

/** The settings rows: `app_settings_sanitized`, else `app_settings`. */
export function settingsRowsOf(exported: BackupExport): BackupRow[] {
  return rowsOf(exported, "app_settings_sanitized" in exported ? "app_settings_sanitized" : "app_settings");
}

const camelOf = (column: string) => column.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase());

/** True when the row carries the column under its snake_case name or its camelCase twin. */
export function hasColumn(row: BackupRow, column: string): boolean {
  return Object.hasOwn(row, column) || Object.hasOwn(row, camelOf(column));
}

/** The column's value: the snake_case key wins over its camelCase twin; undefined when neither is there. */
export function columnValue(row: BackupRow, column: string): unknown {
  return Object.hasOwn(row, column) ? row[column] : row[camelOf(column)];
}

/** The column's value as trimmed text ("" for anything that is not text or a number). */
export function columnText(row: BackupRow, column: string): string {
  const value = columnValue(row, column);
  return typeof value === "string" || typeof value === "number" ? String(value).trim() : "";
}
