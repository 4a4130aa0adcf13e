// The files of a restore: each row that names a file is matched with its
// archive entry, the entry is extracted into the staging folder, the row's
// stored path is rewritten to the file's final place in the account folder
// and the move is listed; the moves run once the database is restored
// (ui/data/account/restoreJournal.ts).
// Each file takes its row's id as its name; every target is checked to lie
// inside the staging folder or the account folder before anything is written.

import { getFileOps, makeDirectory } from "../../data/account/fileOps";
import type { FileMove } from "../../data/account/restoreJournal";
import { errorText } from "../../data/db/errors";
import { validateArchiveEntryPath } from "./archiveChecks";
import { columnText, columnValue, extensionOfName, normalizeEntryName, rowsOf, settingsRowsOf, type BackupExport, type BackupRow } from "./archiveFormat";
import type { ZipArchive, ZipEntry } from "./zipReader";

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

/**
 * Bytes sent to the host in one exchange at most: the page waits while a
 * call's body is handed over (about 0.3 ms per KiB in Chromium on a loaded
 * machine), so a large file goes in pieces.
 */
export const WRITTEN_PIECE = 256 * 1024;

/**
 * Puts a file at `path` with `put`, creating its folder first unless
 * `madeFolders` holds it (then adds it there); a failure names the path
 * when it may be too long.
 */
async function putExtractedFile(path: string, put: () => Promise<void>, madeFolders?: Set<string>): Promise<void> {
  try {
    const folder = parentFolderOf(path);
    if (folder !== "" && !madeFolders?.has(folder)) {
      await makeDirectory(folder, { intermediates: true });
      madeFolders?.add(folder);
    }
    await put();
  } catch (error) {
    const message = errorText(error);
    if (message.startsWith("Archive")) throw error;
    const tooLong = ["isn't writable", "ENOENT", "ENAMETOOLONG", "FileNotFound"].some((p) => message.toLowerCase().includes(p.toLowerCase()));
    throw new Error(tooLong ? `${message} Chemin de fichier trop long ou stockage inaccessible.` : message);
  }
}

/** Writes the file, creating its folder first unless `madeFolders` holds it (then adds it there). */
export function writeExtractedFile(path: string, data: Uint8Array, madeFolders?: Set<string>): Promise<void> {
  return putExtractedFile(
    path,
    () => (data.length > WRITTEN_PIECE ? getFileOps().writeFileInPieces(path, data, WRITTEN_PIECE) : getFileOps().writeFile(path, data)),
    madeFolders,
  );
}

/** The entry stored as `name`, after the check of its name. */
function entryNamed(archive: ZipArchive, name: string): ZipEntry {
  validateArchiveEntryPath(name);
  const entry = archive.find(name);
  if (!entry) throw new Error(`Fichier manquant dans l'archive : ${name}`);
  return entry;
}

/**
 * Starts the extraction of the entry stored as `name` to `target`: what the
 * page reads of it is read (in slices, leaving the page answering) before
 * this resolves; `written` settles once the file is in place. A stored entry
 * of an archive file is copied by the host, its size and CRC-32 checked
 * before it is put in place; the page then holds none of its bytes.
 */
async function startExtraction(archive: ZipArchive, name: string, target: string, madeFolders?: Set<string>): Promise<{ written: Promise<void>; heldBytes: number }> {
  const entry = entryNamed(archive, name);
  if (archive.copiedByHost(entry)) {
    const copy = async () => {
      const part = await archive.dataPart(entry);
      await getFileOps().copyFilePart(archive.file!.path, part, target, (copied) => archive.checkCopied(entry, copied));
    };
    return { written: putExtractedFile(target, copy, madeFolders), heldBytes: 0 };
  }
  const data = await archive.readBytesInSlices(entry);
  return { written: writeExtractedFile(target, data, madeFolders), heldBytes: data.length };
}

/** Extracted files written side by side, and the bytes they may hold in memory together. */
const WRITES_AT_ONCE = 16;
const WRITTEN_BYTES_AT_ONCE = 64 * 1024 * 1024;

interface Candidate {
  stored: string;
  normalised: string;
  /** Its place in the archive's order. */
  order: number;
}

/**
 * The archive's file entries by name: the first entry of each normalised
 * name, and the first entry beginning with each prefix that ends at a "."
 * or a "-" of a name; built once, so that matching every row costs one
 * look-up per test instead of a walk through every entry.
 */
class EntryIndex {
  private readonly byName = new Map<string, Candidate>();
  private readonly byPrefix = new Map<string, Candidate>();

  constructor(readonly candidates: readonly Candidate[]) {
    for (const candidate of candidates) {
      const name = candidate.normalised;
      if (!this.byName.has(name)) this.byName.set(name, candidate);
      for (let i = 0; i < name.length; i++) {
        if (name[i] !== "." && name[i] !== "-") continue;
        const prefix = name.slice(0, i + 1);
        if (!this.byPrefix.has(prefix)) this.byPrefix.set(prefix, candidate);
      }
    }
  }

  /** The first entry named exactly `name`. */
  named(name: string): Candidate | undefined {
    return this.byName.get(name);
  }

  /** The first entry whose name begins with `prefix`, which ends with "." or "-". */
  beginningWith(prefix: string): Candidate | undefined {
    return this.byPrefix.get(prefix);
  }

  /** The first entry whose name passes `test` (a walk: for the tests no look-up serves). */
  passing(test: (name: string) => boolean): Candidate | undefined {
    return this.candidates.find((c) => test(c.normalised));
  }
}

/** The first of the tests' findings that found an entry: the tests are tried in order. */
function firstFound(...found: Array<Candidate | undefined>): Candidate | undefined {
  return found.find((candidate) => candidate !== undefined);
}

/** The extension from the last "." of a normalised entry name, or `fallback`. */
function entryExtension(normalised: string, fallback: string): string {
  const dot = normalised.lastIndexOf(".");
  return dot >= 0 ? normalised.slice(dot) : fallback;
}

/** How far the extraction went: files and their bytes written so far, out of all. */
export interface ExtractionProgress {
  files: number;
  totalFiles: number;
  bytes: number;
  totalBytes: number;
}

export async function restoreArchiveFiles(
  archive: ZipArchive,
  exported: BackupExport,
  stagingFolder: string,
  accountRoot: string,
  onProgress?: (progress: ExtractionProgress) => void,
): Promise<RestoredFiles> {
  const staging = stagingFolder.replace(/[/\\]+$/, "") + "/";
  const madeFolders = new Set<string>();
  for (const folder of ["assets/project-covers/", "assets/settings/", "photos/", "reports/pdf/", "reports/docx/", "opr/"]) {
    await makeDirectory(staging + folder, { intermediates: true });
    madeFolders.add(staging + folder);
  }
  // The files are read one by one and written a few at a time.
  let writing: Array<Promise<void>> = [];
  let writingBytes = 0;
  const writesDone = async () => {
    const started = writing;
    writing = [];
    writingBytes = 0;
    // Every write ends before a failure goes on: the caller then removes the staging folder.
    const failed = (await Promise.allSettled(started)).find((outcome) => outcome.status === "rejected");
    if (failed) throw failed.reason;
  };
  try {
    // Plain data only: folders and links are never matched.
    const index = new EntryIndex(
      archive.entries
        .filter((entry: ZipEntry) => !entry.isDirectory && !entry.isSymlink)
        .map((entry, order) => ({ stored: entry.name, normalised: normalizeEntryName(entry.name), order })),
    );
    /** The first entry named `base` plus one of `extensions`, tried in order, else the first beginning with `base` and ".". */
    const withExtension = (base: string, extensions: string[]) => firstFound(...extensions.map((ext) => index.named(base + ext)), index.beginningWith(`${base}.`));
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
    // The rows are matched first and the files extracted after, so that
    // the progress knows how many there are.
    const extractions: Array<{ stored: string; size: number; target: string }> = [];
    /** Lists the entry's extraction to its final place under staging; yields the final absolute path. */
    const place = (found: Candidate, finalPlace: string): string => {
      const relative = confinedPlace(finalPlace);
      extractions.push({ stored: found.stored, size: archive.find(found.stored)?.size ?? 0, target: staging + relative });
      const to = accountRoot + relative;
      result.fileMoves.push({ from: staging + relative, to });
      return to;
    };
    for (const project of result.projects) {
      const id = columnText(project, "id");
      if (id === "") continue;
      const base = `assets/project-covers/${id}`;
      const found = withExtension(base, [".jpg", ".jpeg", ".png", ".webp"]);
      if (found) project.cover_photo_uri = place(found, base + entryExtension(found.normalised, ".jpg"));
    }

    const logo = "assets/settings/pdf-header-logo";
    const logoFound = firstFound(...[".jpg", ".jpeg", ".png", ".webp"].map((ext) => index.passing((name) => name.endsWith(logo + ext))), index.passing((name) => name.includes(`${logo}.`)));
    if (logoFound && result.appSettings.length > 0) {
      result.appSettings[0].pdf_header_logo_uri = place(logoFound, logo + entryExtension(logoFound.normalised, ".jpg"));
    }

    for (const photo of result.photos) {
      const id = columnText(photo, "id");
      if (id === "") continue;
      const base = `photos/${id}`;
      const found = withExtension(base, [".jpg", ".jpeg", ".png", ".webp", ".heic", ".heif"]);
      if (!found) continue;
      const extension = entryExtension(found.normalised, ".jpg");
      photo.local_uri = place(found, base + extension);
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
        const found = firstFound(index.named(`${base}${kind.fallback}`), index.beginningWith(`${base}.`), index.beginningWith(`${base}-`));
        if (!found) continue;
        const x = found.normalised.slice(found.normalised.lastIndexOf("/") + 1);
        const extension = extensionOfName(x) || kind.fallback;
        const finalName = id + (extension.startsWith(".") ? extension : `.${extension}`);
        report[kind.uri] = place(found, kind.folder + finalName);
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
        const found = [index.beginningWith(`${base}.`), index.named(base)].filter((c) => c !== undefined).sort((a, b) => a!.order - b!.order)[0];
        if (!found) continue;
        const extension = entryExtension(found.normalised, "");
        if (!madeFolders.has(`${staging}opr/${kind}/`)) await makeDirectory(`${staging}opr/${kind}/`, { intermediates: true });
        madeFolders.add(`${staging}opr/${kind}/`);
        row.local_uri = place(found, base + extension);
        if (columnValue(row, "file_name") === undefined || columnValue(row, "file_name") === null) row.file_name = id + extension;
      }
    }

    const progress: ExtractionProgress = { files: 0, totalFiles: extractions.length, bytes: 0, totalBytes: extractions.reduce((sum, e) => sum + e.size, 0) };
    onProgress?.({ ...progress });
    for (const { stored, size, target } of extractions) {
      const started = await startExtraction(archive, stored, target, madeFolders);
      const written = started.written.then(() => {
        progress.files += 1;
        progress.bytes += size;
        onProgress?.({ ...progress });
      });
      // Its failure is met by the next writesDone; until then, or when the
      // restore stops first, it must not count as an unhandled rejection.
      written.catch(() => undefined);
      writing.push(written);
      writingBytes += started.heldBytes;
      if (writing.length >= WRITES_AT_ONCE || writingBytes >= WRITTEN_BYTES_AT_ONCE) await writesDone();
    }
    await writesDone();
    const mediaPaths = new Map(result.oprMedia.map((media) => [columnText(media, "id"), columnText(media, "local_uri")]));
    for (const signature of result.oprSignatures) {
      const mediaPath = mediaPaths.get(columnText(signature, "media_id"));
      if (columnText(signature, "media_id") !== "" && mediaPath) signature.local_uri = mediaPath;
    }
    return result;
  } catch (error) {
    // Nothing may still be writing into the staging folder when the caller removes it.
    await Promise.allSettled(writing);
    throw error;
  }
}
