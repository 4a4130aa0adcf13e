// The media library: one row for every file that the account's records name
// (photos, project covers, report PDF and Word files, the PDF header logo),
// with its presence on disk, its size and its synchronisation state, and the
// volumes per kind. OPR files have states too but are not listed.

import { accountDirAbsolute, getAccountRootAbsolute } from "../data/account/accountPaths";
import { localFileSizes } from "../data/account/fileOps";
import { trimOrNull } from "../data/db/ids";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { photosRepository, type PhotoFile } from "../data/repositories/photosRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { reportsRepository, type Report } from "../data/repositories/reportsRepository";
import { settingsRepository } from "../data/repositories/settingsRepository";
import { compareFrench } from "../data/rules/frenchCollation";
import {
  buildMediaKey,
  MEDIA_KINDS,
  mediaSyncStateRepository,
  type MediaBinaryState,
  type MediaKind,
  type MediaSyncState,
  type MediaSyncStatus,
} from "../data/sync/mediaSyncStateRepository";

/** The kinds of files the library lists. */
export type MediaLibraryKind = Extract<MediaKind, "photo" | "cover" | "report-pdf" | "report-docx" | "settings-logo">;

export type MediaLibraryState = "local_only" | "synced" | "pending_upload" | "missing_local" | "blocked" | "unknown";

export const MEDIA_LIBRARY_STATE_LABELS: Record<MediaLibraryState, string> = {
  local_only: "Local uniquement",
  synced: "Synchronisé",
  pending_upload: "Envoi en attente",
  missing_local: "À télécharger",
  blocked: "Bloqué",
  unknown: "Inconnu",
};

export const MEDIA_KIND_LABELS: Record<MediaKind, string> = {
  photo: "Photo",
  cover: "Couverture",
  "report-pdf": "PDF",
  "report-docx": "Word",
  "settings-logo": "Logo PDF",
  "opr-photo": "Photo OPR",
  "opr-document-pdf": "PDF OPR",
  "opr-document-docx": "Word OPR",
  "opr-signature": "Signature OPR",
  "opr-convocation-proof": "Preuve de convocation OPR",
};

export interface MediaLibraryItem {
  key: string;
  kind: MediaLibraryKind;
  localId: string;
  projectId: string | null;
  projectName: string;
  label: string;
  /** The trimmed stored path; null when blank. */
  localUri: string | null;
  /** 0 when the file is absent. */
  sizeBytes: number;
  localPresent: boolean;
  cloudStatus: MediaLibraryState;
  updatedAt: string;
}

export interface MediaVolumes {
  totalBytes: number;
  byKind: Record<MediaKind, number>;
  counts: Record<MediaKind, number>;
}

export interface MediaLibrary {
  /** Every row; only the first ones while `rows.length` is below `rowCount`. */
  rows: MediaLibraryItem[];
  /** How many rows the whole library has. */
  rowCount: number;
  volumes: MediaVolumes;
  /** Null when it cannot be known. */
  accountFolder: string | null;
  /** False while the files' presence is not known yet: every row then reads absent, of 0 bytes. */
  presenceKnown: boolean;
}

export interface OrphanCleanupReport {
  photos: number;
  reports: number;
  covers: number;
  branding: number;
  dangling: number;
  blockedStates: number;
}

const MEBIBYTE = 1_048_576;

/** "0 Ko" for nothing; one decimal in "Mo" from one mebibyte; else rounded "Ko", at least 1. */
export function formatFileSize(bytes: number): string {
  if (!(bytes > 0)) return "0 Ko";
  if (bytes >= MEBIBYTE) return `${(bytes / MEBIBYTE).toFixed(1)} Mo`;
  return `${Math.max(1, Math.round(bytes / 1024))} Ko`;
}

/** Whether a regular file is at the path, and its size (0 when absent). Never rejects. */
export async function localFilePresence(path: string | null | undefined): Promise<{ present: boolean; sizeBytes: number }> {
  const [size] = await localFileSizes([path]);
  return { present: size !== null, sizeBytes: size ?? 0 };
}

export interface MediaStateInput {
  localPresent: boolean;
  syncStatus: MediaSyncStatus | null;
  binaryState: MediaBinaryState | null;
  hasServerHint: boolean;
}

/** What a row shows of its file and its transfer state; the first rule that matches wins. */
export function mediaLibraryStateOf({ localPresent, syncStatus, binaryState, hasServerHint }: MediaStateInput): MediaLibraryState {
  if (syncStatus === "blocked" || binaryState === "blocked") return "blocked";
  if (syncStatus === "pending" || syncStatus === "deferred") return localPresent ? "pending_upload" : "missing_local";
  if (localPresent && (binaryState === "ready" || syncStatus === "success")) return "synced";
  if (!localPresent && (binaryState === "ready" || binaryState === "metadata_only" || hasServerHint)) return "missing_local";
  if (localPresent) return "local_only";
  return "unknown";
}

interface RowSource {
  kind: MediaLibraryKind;
  localId: string;
  projectId: string | null;
  label: string;
  path: string | null | undefined;
  updatedAt: string;
}

function photoLabel(photo: PhotoFile): string {
  return trimOrNull(photo.caption) ?? trimOrNull(photo.fileName) ?? (photo.observationId ? "Photo d'observation" : photo.meetingId ? "Photo de fin de CR" : "Photo");
}

function reportRows(report: Report, meetingTitle: string | null): RowSource[] {
  const title = meetingTitle ?? (trimOrNull(report.title) || `Rapport n°${report.number}`);
  const rows: RowSource[] = [];
  const base = { localId: report.id, projectId: report.projectId, updatedAt: report.updatedAt };
  if (trimOrNull(report.localPdfUri) || trimOrNull(report.fileName)) {
    rows.push({ ...base, kind: "report-pdf", label: `${trimOrNull(report.fileName) ?? "compte-rendu.pdf"} (${title})`, path: report.localPdfUri });
  }
  if (trimOrNull(report.localDocxUri) || trimOrNull(report.docxFileName)) {
    rows.push({ ...base, kind: "report-docx", label: `${trimOrNull(report.docxFileName) ?? "compte-rendu.docx"} (${title})`, path: report.localDocxUri });
  }
  return rows;
}

async function accountFolderOf(userId: string | number | null | undefined): Promise<string | null> {
  try {
    return userId !== null && userId !== undefined && String(userId) !== "" ? await accountDirAbsolute(userId) : getAccountRootAbsolute();
  } catch {
    return null;
  }
}

function emptyVolumes(): MediaVolumes {
  const zeros = () => Object.fromEntries(MEDIA_KINDS.map((kind) => [kind, 0])) as Record<MediaKind, number>;
  return { totalBytes: 0, byKind: zeros(), counts: zeros() };
}

const NO_STATES: ReadonlyMap<string, MediaSyncState> = new Map();

/** The row of a file of the given size (null: absent, or not known yet). */
function rowOf(source: RowSource, projectNames: ReadonlyMap<string, string>, size: number | null, states: ReadonlyMap<string, MediaSyncState>): MediaLibraryItem {
  const key = buildMediaKey(source.kind, source.localId);
  const present = size !== null;
  const state = states.get(key) ?? null;
  return {
    key,
    kind: source.kind,
    localId: source.localId,
    projectId: source.projectId,
    projectName: source.projectId === null ? "—" : projectNames.get(source.projectId) ?? "Chantier",
    label: source.label,
    localUri: trimOrNull(source.path),
    sizeBytes: size ?? 0,
    localPresent: present,
    cloudStatus: mediaLibraryStateOf({
      localPresent: present,
      syncStatus: state?.status ?? null,
      binaryState: state?.binaryState ?? null,
      hasServerHint: state !== null && (state.binaryState !== null || state.remoteRevision > 0),
    }),
    updatedAt: source.updatedAt,
  };
}

function volumesOf(rows: readonly MediaLibraryItem[]): MediaVolumes {
  const volumes = emptyVolumes();
  for (const row of rows) {
    volumes.counts[row.kind] += 1;
    volumes.byKind[row.kind] += row.sizeBytes;
    volumes.totalBytes += row.sizeBytes;
  }
  return volumes;
}

const newestFirst = (a: RowSource, b: RowSource) => ((b.updatedAt ?? "") < (a.updatedAt ?? "") ? -1 : (b.updatedAt ?? "") > (a.updatedAt ?? "") ? 1 : 0);

/** The rows the first screen of the library needs at most. */
export const MEDIA_LIBRARY_FIRST_ROWS = 100;

const photoSource = (photo: PhotoFile): RowSource => ({ kind: "photo", localId: photo.id, projectId: photo.projectId, label: photoLabel(photo), path: photo.localUri, updatedAt: photo.updatedAt });

/** The stages of `buildMediaLibrary` that a page can show before the whole library is built. */
export interface MediaLibraryStages {
  /** The row count and the first rows (presence not known): counted and read by SQL, before the whole photo list. */
  firstRows?(library: MediaLibrary): void | Promise<void>;
  /** Every row, presence not known yet. */
  rowsRead?(library: MediaLibrary): void | Promise<void>;
}

/**
 * Every file the account's live records name, newest record first, with the
 * volumes per kind (absent files count 0 bytes) and the account folder of
 * the given user (else the bound account's). On a large account the photo
 * list and the files' presence take the longest to read: the stages (when
 * given) receive the library as far as it is known meanwhile, first the row
 * count with the first rows, then every row without its presence; the next
 * read starts once the promise a stage returns (if any) settles.
 */
export async function buildMediaLibrary(userId?: string | number | null, stages: MediaLibraryStages = {}): Promise<MediaLibrary> {
  const folder = accountFolderOf(userId);
  const [projects, reports, meetings, settings, photoCount, firstPhotos] = await Promise.all([
    projectsRepository.findAll(),
    reportsRepository.findAll(),
    meetingsRepository.findAllTitles(),
    settingsRepository.findById("default"),
    stages.firstRows ? photosRepository.countLive() : 0,
    stages.firstRows ? photosRepository.findAllFiles(MEDIA_LIBRARY_FIRST_ROWS) : [],
  ]);
  const projectNames = new Map(projects.map((project) => [project.id, project.name]));
  const meetingsById = new Map(meetings.map((meeting) => [meeting.id, meeting]));

  const otherSources: RowSource[] = [
    ...projects
      .filter((project) => trimOrNull(project.coverPhotoUri) !== null)
      .map((project): RowSource => ({ kind: "cover", localId: project.id, projectId: project.id, label: `Couverture — ${project.name}`, path: project.coverPhotoUri, updatedAt: project.updatedAt })),
    ...reports.flatMap((report) => {
      const meeting = meetingsById.get(report.meetingId);
      const meetingTitle = meeting ? `CR n°${meeting.number}${trimOrNull(meeting.title) ? ` — ${meeting.title!.trim()}` : ""}` : null;
      return reportRows(report, meetingTitle);
    }),
  ];
  if (settings && trimOrNull(settings.pdfHeaderLogoUri) !== null) {
    otherSources.push({ kind: "settings-logo", localId: "default", projectId: null, label: "Logo en-tête PDF", path: settings.pdfHeaderLogoUri, updatedAt: settings.updatedAt });
  }
  const unknownPresence = (sources: RowSource[], rowCount: number, counts: Partial<Record<MediaKind, number>> = {}): MediaLibrary => {
    const rows = sources.map((source) => rowOf(source, projectNames, null, NO_STATES));
    const volumes = volumesOf(rows);
    Object.assign(volumes.counts, counts);
    return { rows, rowCount, volumes, accountFolder: null, presenceKnown: false };
  };

  // The first rows of the whole order lie among the first photos and the other rows.
  if (stages.firstRows) {
    const first = [...firstPhotos.map(photoSource), ...otherSources].sort(newestFirst).slice(0, MEDIA_LIBRARY_FIRST_ROWS);
    await stages.firstRows(unknownPresence(first, photoCount + otherSources.length, { photo: photoCount }));
  }

  const [photos, states] = await Promise.all([photosRepository.findAllFiles(), mediaSyncStateRepository.list().catch((): MediaSyncState[] => [])]);
  const sources: RowSource[] = [...photos.map(photoSource), ...otherSources];
  sources.sort(newestFirst);
  if (stages.rowsRead) await stages.rowsRead(unknownPresence(sources, sources.length));

  // Every file's presence and size in one exchange with the host (or two).
  const sizes = await localFileSizes(sources.map((source) => source.path));
  const statesByKey = new Map(states.map((state) => [state.mediaKey, state]));
  const rows = sources.map((source, index) => rowOf(source, projectNames, sizes[index], statesByKey));
  return { rows, rowCount: rows.length, volumes: volumesOf(rows), accountFolder: await folder, presenceKnown: true };
}

export type MediaTypeFilter = "all" | MediaLibraryKind;
export type MediaPresenceFilter = "all" | "present" | "missing_local" | "local_only" | "blocked";

export interface MediaLibraryFilters {
  type: MediaTypeFilter;
  /** "all" or a project id. */
  project: string;
  presence: MediaPresenceFilter;
  search: string;
}

export const ALL_MEDIA_FILTERS: MediaLibraryFilters = { type: "all", project: "all", presence: "all", search: "" };

export const MEDIA_TYPE_OPTIONS: ReadonlyArray<{ value: MediaTypeFilter; label: string }> = [
  { value: "all", label: "Tous les types" },
  { value: "photo", label: "Photos" },
  { value: "cover", label: "Couvertures" },
  { value: "report-pdf", label: "PDF" },
  { value: "report-docx", label: "Word" },
  { value: "settings-logo", label: "Logo PDF" },
];

export const MEDIA_PRESENCE_OPTIONS: ReadonlyArray<{ value: MediaPresenceFilter; label: string }> = [
  { value: "all", label: "Tous les statuts" },
  { value: "present", label: "Présent en local" },
  { value: "missing_local", label: "À télécharger" },
  { value: "local_only", label: "Local uniquement" },
  { value: "blocked", label: "Bloqués" },
];

function matchesPresence(row: MediaLibraryItem, presence: MediaPresenceFilter): boolean {
  if (presence === "all") return true;
  if (presence === "present") return row.localPresent;
  return row.cloudStatus === presence;
}

/** The rows that every filter keeps, in their order. */
export function filterMediaRows(rows: readonly MediaLibraryItem[], filters: MediaLibraryFilters): MediaLibraryItem[] {
  const search = filters.search.trim().toLowerCase();
  return rows.filter((row) => {
    if (filters.type !== "all" && row.kind !== filters.type) return false;
    if (filters.project !== "all" && row.projectId !== filters.project) return false;
    if (!matchesPresence(row, filters.presence)) return false;
    if (search === "") return true;
    const text = [row.label, row.projectName, MEDIA_KIND_LABELS[row.kind], MEDIA_LIBRARY_STATE_LABELS[row.cloudStatus]].join(" ").toLowerCase();
    return text.includes(search);
  });
}

/** One option per project that has rows, by name in French order. */
export function mediaProjectOptions(rows: readonly MediaLibraryItem[]): Array<{ id: string; name: string }> {
  const names = new Map<string, string>();
  for (const row of rows) if (row.projectId !== null && !names.has(row.projectId)) names.set(row.projectId, row.projectName);
  return [...names].map(([id, name]) => ({ id, name })).sort((a, b) => compareFrench(a.name, b.name));
}

/** What freeing the local copies did: files freed, and present files kept because the cloud does not hold them yet. */
export interface LocalCopyRelease {
  released: number;
  kept: number;
}

/** The result line of freeing local copies, saying what was kept and why. */
export function localCopyReleaseText({ released, kept }: LocalCopyRelease): string {
  const text = `${released} fichier(s) libéré(s) en local (conservés dans le cloud).`;
  return kept > 0 ? `${text} ${kept} fichier(s) gardé(s) sur ce poste : pas encore dans le cloud.` : text;
}

/** The result line of an orphan clean-up. */
export function orphanCleanupText(report: OrphanCleanupReport): string {
  const files = report.photos + report.reports + report.covers + report.branding;
  const parts: string[] = [];
  if (report.dangling > 0) parts.push(`${report.dangling} référence(s) absente(s)`);
  if (report.blockedStates > 0) parts.push(`${report.blockedStates} état(s) sync bloqué(s)`);
  if (files > 0) parts.push(`${files} fichier(s) orphelin(s) disque (${report.photos} photo(s), ${report.reports} rapport(s), ${report.covers} couverture(s), ${report.branding} branding)`);
  if (parts.length === 0) return "Rien à nettoyer : pas d'orphelins disque ni de médias absents/bloqués.";
  return `Nettoyage : ${parts.join(" · ")}.`;
}
