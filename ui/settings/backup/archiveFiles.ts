// The files of a restore: each row that names a file is matched with its
// archive entry, the entry is extracted into the staging folder, the row's
// stored path is rewritten to the file's final place in the account folder
// and the move is listed; the moves run once the database is restored.
// Each file takes its row's id as its name; every target is checked to lie
// inside the staging folder or the account folder before anything is written.

import { copyFile, getFileInfo, getFileOps, makeDirectory } from "../../data/account/fileOps";
import { errorText } from "../../data/db/errors";
import { validateArchiveEntryPath, removeIfExists } from "./archiveChecks";
import { columnText, columnValue, extensionOfName, normalizeEntryName, rowsOf, settingsRowsOf, type BackupExport, type BackupRow } from "./archiveFormat";
import type { ZipArchive, ZipEntry } from "./zipReader";

export interface FileMove {
  from: string;
  to: string;
}

export interface RestoredFiles {
  projects: BackupRow[];
  appSettings: BackupRow[];
  photos: BackupRow[];
  reports: BackupRow[];
  oprMedia: BackupRow[];
  oprDocumentVersions: BackupRow[];
  oprSignatures: BackupRow[];
  fileMoves: FileMove[];
}

const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const OPR_KINDS = [
  ["media", "opr_media"],
  ["documents", "opr_document_versions"],
  ["signatures", "opr_signatures"],
] as const;

/** The folder part of a path, up to and including its last separator; empty when there is none or it is the first character. */
export function parentFolderOf(path: string): string {
  const clean = path.split("?")[0];
  const at = Math.max(clean.lastIndexOf("/"), clean.lastIndexOf("\\"));
  return at <= 0 ? "" : clean.slice(0, at + 1);
}

/** The display name of a report file from an entry's file name. */
export function recoverReportFileName(id: string, x: string): string {
  let text = x.split("?")[0].trim();
  if (text === "") return x;
  const prefixes = [`${id}-`, `${id.toLowerCase()}-`];
  for (let prefix = prefixes.find((p) => text.startsWith(p)); prefix; prefix = prefixes.find((p) => text.startsWith(p))) {
    text = text.slice(prefix.length);
  }
  let parts = text.split("-");
  while (parts.length >= 5) {
    const head = parts.slice(0, 5).join("-");
    if (head !== id && !UUID_PATTERN.test(head)) break;
    parts = parts.slice(5);
  }
  const rest = parts.join("-").trim();
  return rest === "" ? x : rest;
}

/**
 * The account-relative place checked as an archive name is (no "..", ".",
 * empty or control-character segment, no drive), with "\\" as "/": an id or
 * extension from the archive can then never lead outside the folder it is
 * joined to.
 */
function confinedPlace(place: string): string {
  const normalised = normalizeEntryName(place);
  validateArchiveEntryPath(normalised);
  if (normalised.startsWith("/")) throw new Error("Archive refusée : chemin absolu interdit.");
  return normalised;
}

export async function writeExtractedFile(path: string, data: Uint8Array): Promise<void> {
  try {
    const folder = parentFolderOf(path);
    if (folder !== "") await makeDirectory(folder, { intermediates: true });
    await getFileOps().writeFile(path, data);
  } catch (error) {
    const message = errorText(error);
    const tooLong = ["isn't writable", "ENOENT", "ENAMETOOLONG", "FileNotFound"].some((p) => message.toLowerCase().includes(p.toLowerCase()));
    throw new Error(tooLong ? `${message} Chemin de fichier trop long ou stockage inaccessible.` : message);
  }
}

export async function extractEntry(archive: ZipArchive, name: string, target: string): Promise<void> {
  validateArchiveEntryPath(name);
  const entry = archive.find(name);
  if (!entry) throw new Error(`Fichier manquant dans l'archive : ${name}`);
  await writeExtractedFile(target, archive.readBytes(entry));
}

export async function moveFile(from: string, to: string): Promise<void> {
  const folder = parentFolderOf(to);
  if (folder !== "") await makeDirectory(folder, { intermediates: true });
  await removeIfExists(to);
  await copyFile({ from, to });
  await getFileOps().remove(from, false);
}

export interface AppliedMoves {
  /** Puts back every file as it was before the moves; failures are ignored, file by file. */
  undo(): Promise<void>;
}

/**
 * Carries out the moves in order (each with `moveFile`), but first sets aside in
 * `asideFolder` each file that a move would replace, so that they can be
 * undone: a failing move undoes the earlier ones before its failure is
 * passed on; the result undoes them all (when a later step fails).
 */
export async function applyFileMovesUndoable(moves: readonly FileMove[], asideFolder: string): Promise<AppliedMoves> {
  const done: Array<{ to: string; aside: string | null }> = [];
  const undo = async () => {
    for (const { to, aside } of [...done].reverse()) {
      await removeIfExists(to);
      if (aside === null) continue;
      try {
        await getFileOps().rename(aside, to);
      } catch {
        // The original stays in the aside folder; the next file is put back all the same.
      }
    }
  };
  try {
    await makeDirectory(asideFolder, { intermediates: true });
    for (const [index, move] of moves.entries()) {
      let aside: string | null = null;
      if ((await getFileInfo(move.to)).exists) {
        aside = `${asideFolder.replace(/[/\\]+$/, "")}/${index}`;
        await getFileOps().rename(move.to, aside);
      }
      done.push({ to: move.to, aside });
      await moveFile(move.from, move.to);
    }
  } catch (error) {
    await undo();
    throw error;
  }
  return { undo };
}

interface Candidate {
  stored: string;
  normalised: string;
}

/** The extension from the last "." of a normalised entry name, or `fallback`. */
function entryExtension(normalised: string, fallback: string): string {
  const dot = normalised.lastIndexOf(".");
  return dot >= 0 ? normalised.slice(dot) : fallback;
}

export async function restoreArchiveFiles(archive: ZipArchive, exported: BackupExport, stagingFolder: string, accountRoot: string): Promise<RestoredFiles> {
  const staging = stagingFolder.replace(/[/\\]+$/, "") + "/";
  for (const folder of ["assets/project-covers/", "assets/settings/", "photos/", "reports/pdf/", "reports/docx/", "opr/"]) {
    await makeDirectory(staging + folder, { intermediates: true });
  }
  // Plain data only: folders and links are never matched.
  const candidates: Candidate[] = archive.entries
    .filter((entry: ZipEntry) => !entry.isDirectory && !entry.isSymlink)
    .map((entry) => ({ stored: entry.name, normalised: normalizeEntryName(entry.name) }));
  const find = (...tests: Array<(name: string) => boolean>): Candidate | undefined => {
    for (const test of tests) {
      const found = candidates.find((c) => test(c.normalised));
      if (found) return found;
    }
    return undefined;
  };
  const copies = (rows: BackupRow[]) => rows.map((row) => ({ ...row }));
  const result: RestoredFiles = {
    projects: copies(rowsOf(exported, "projects")),
    appSettings: copies(settingsRowsOf(exported)),
    photos: copies(rowsOf(exported, "photos")),
    reports: copies(rowsOf(exported, "reports")),
    oprMedia: copies(rowsOf(exported, "opr_media")),
    oprDocumentVersions: copies(rowsOf(exported, "opr_document_versions")),
    oprSignatures: copies(rowsOf(exported, "opr_signatures")),
    fileMoves: [],
  };
  /** Extracts the entry to its final place under staging; yields the final absolute path. */
  const place = async (found: Candidate, finalPlace: string): Promise<string> => {
    const relative = confinedPlace(finalPlace);
    await extractEntry(archive, found.stored, staging + relative);
    const to = accountRoot + relative;
    result.fileMoves.push({ from: staging + relative, to });
    return to;
  };
  const equalsAny = (base: string, extensions: string[]) => extensions.map((ext) => (name: string) => name === base + ext);

  for (const project of result.projects) {
    const id = columnText(project, "id");
    if (id === "") continue;
    const base = `assets/project-covers/${id}`;
    const found = find(...equalsAny(base, [".jpg", ".jpeg", ".png", ".webp"]), (name) => name.startsWith(`${base}.`));
    if (found) project.cover_photo_uri = await place(found, base + entryExtension(found.normalised, ".jpg"));
  }

  const logo = "assets/settings/pdf-header-logo";
  const logoFound = find(...[".jpg", ".jpeg", ".png", ".webp"].map((ext) => (name: string) => name.endsWith(logo + ext)), (name) => name.includes(`${logo}.`));
  if (logoFound && result.appSettings.length > 0) {
    result.appSettings[0].pdf_header_logo_uri = await place(logoFound, logo + entryExtension(logoFound.normalised, ".jpg"));
  }

  for (const photo of result.photos) {
    const id = columnText(photo, "id");
    if (id === "") continue;
    const base = `photos/${id}`;
    const found = find(...equalsAny(base, [".jpg", ".jpeg", ".png", ".webp", ".heic", ".heif"]), (name) => name.startsWith(`${base}.`));
    if (!found) continue;
    const extension = entryExtension(found.normalised, ".jpg");
    photo.local_uri = await place(found, base + extension);
    photo.file_name = id + extension;
  }

  const reportKinds = [
    { folder: "reports/pdf/", fallback: ".pdf", uri: "local_pdf_uri", name: "file_name" },
    { folder: "reports/docx/", fallback: ".docx", uri: "local_docx_uri", name: "docx_file_name" },
  ];
  for (const report of result.reports) {
    const id = columnText(report, "id");
    if (id === "") continue;
    for (const kind of reportKinds) {
      const base = kind.folder + id;
      const found = find((name) => name === `${base}${kind.fallback}`, (name) => name.startsWith(`${base}.`), (name) => name.startsWith(`${base}-`));
      if (!found) continue;
      const x = found.normalised.slice(found.normalised.lastIndexOf("/") + 1);
      const extension = extensionOfName(x) || kind.fallback;
      const finalName = id + (extension.startsWith(".") ? extension : `.${extension}`);
      report[kind.uri] = await place(found, kind.folder + finalName);
      const current = columnText(report, kind.name);
      const keep = current !== "" && !current.startsWith(`${id}-`) && current !== finalName;
      report[kind.name] = keep ? current : recoverReportFileName(id, x);
    }
  }

  const oprRows = { opr_media: result.oprMedia, opr_document_versions: result.oprDocumentVersions, opr_signatures: result.oprSignatures };
  for (const [kind, table] of OPR_KINDS) {
    for (const row of oprRows[table]) {
      const id = columnText(row, "id");
      if (id === "") continue;
      const base = `opr/${kind}/${id}`;
      // The export writes a file without extension under the bare id: that name is found too.
      const found = find((name) => name.startsWith(`${base}.`) || name === base);
      if (!found) continue;
      const extension = entryExtension(found.normalised, "");
      await makeDirectory(`${staging}opr/${kind}/`, { intermediates: true });
      row.local_uri = await place(found, base + extension);
      if (columnValue(row, "file_name") === undefined || columnValue(row, "file_name") === null) row.file_name = id + extension;
    }
  }

  const mediaPaths = new Map(result.oprMedia.map((media) => [columnText(media, "id"), columnText(media, "local_uri")]));
  for (const signature of result.oprSignatures) {
    const mediaPath = mediaPaths.get(columnText(signature, "media_id"));
    if (columnText(signature, "media_id") !== "" && mediaPath) signature.local_uri = mediaPath;
  }
  return result;
}
