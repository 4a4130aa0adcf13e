// The file operations of the data store (photo copies of a meeting's
// carry-over, removal of a project's files, picture reads), in one module
// over the host's file-system service. Paths are absolute; the host checks
// them against its file scope. Tests install another implementation.

import { invoke } from "../../platform/bridge";
import {
  create as fsCreate,
  exists as fsExists,
  joinBytes,
  open as fsOpen,
  readDir as fsReadDir,
  readFile as fsReadFile,
  remove as fsRemove,
  rename as fsRename,
  writeFile as fsWriteFile,
  SeekMode,
  type DirEntry,
  type FileHandle,
  type FilePart,
} from "../../platform/fs";
import { getDataHost, type DataHost } from "../db/dataHost";
import { errorMentions } from "../db/errors";

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
  /** Modification time in ms since 1970. */
  mtime: number;
}

/** A file open for reading by ranges. */
export interface FileReader {
  /** `length` bytes from `offset`, fewer at the end of the file. */
  read(offset: number, length: number): Promise<Uint8Array>;
  close(): Promise<void>;
}

/** What the host copied of a file part: its size and CRC-32, and whether the source changed meanwhile. */
export interface CopiedPart {
  size: number;
  crc32: number;
  changed: boolean;
}

export interface FileOps {
  /** Metadata of the path; fails when it does not exist or cannot be read. */
  stat(path: string): Promise<FileStat>;
  /** Creates the folder, with its parents when `recursive`. */
  mkdir(path: string, recursive: boolean): Promise<void>;
  /** Copies one file; fails with the file system's error. */
  copyFile(from: string, to: string): Promise<void>;
  /**
   * Copies several files in one exchange, several at once, each target folder
   * flushed once after its copies; one answer per copy, in order: null when
   * it is in place, else the file system's error.
   */
  copyFiles(copies: readonly { from: string; to: string }[]): Promise<(string | null)[]>;
  /** Removes a file (or a folder with `recursive`); fails when it is missing. */
  remove(path: string, recursive: boolean): Promise<void>;
  /** The file's bytes. */
  readFile(path: string): Promise<Uint8Array>;
  /** True when something exists at the path; fails when that cannot be told. */
  exists(path: string): Promise<boolean>;
  /** Replaces the file with `data` in one step (a failure leaves the old file). */
  writeFile(path: string, data: Uint8Array): Promise<void>;
  /**
   * Replaces the file with `data` sent in pieces of at most `pieceSize`
   * bytes, so that no single exchange with the host holds the page long: the
   * bytes go to a temporary file beside it, flushed to the disk before it is
   * renamed to `path` (a failure leaves the old file and no temporary one).
   */
  writeFileInPieces(path: string, data: Uint8Array, pieceSize: number): Promise<void>;
  /** Opens the file for reading by ranges. */
  openForReading(path: string): Promise<FileReader>;
  /**
   * Replaces the file `to` with `part` of the file `from`, copied by the host
   * (the bytes never pass through the page) into a temporary file beside
   * it; `accept` is given what was copied and throws to refuse it; once
   * accepted, the copy is flushed to the disk and renamed to `to` (a failure
   * or a refusal leaves the old file and no temporary one).
   */
  copyFilePart(from: string, part: FilePart, to: string, accept: (copied: CopiedPart) => void): Promise<void>;
  /** Renames a file, replacing the target. */
  rename(from: string, to: string): Promise<void>;
  /** The folder's entries, sorted by name. */
  readDir(path: string): Promise<DirEntry[]>;
  /**
   * The sizes of many files in one exchange, one answer per path, in order:
   * the size of the regular file there, else null (absent, a folder, a link,
   * outside the file scope).
   */
  fileSizes(paths: readonly string[]): Promise<(number | null)[]>;
}

export const bridgeFileOps: FileOps = {
  stat: (path) => invoke<FileStat>("plugin:fs|stat", { path }),
  mkdir: async (path, recursive) => {
    await invoke("plugin:fs|mkdir", { path, options: { recursive } });
  },
  copyFile: async (fromPath, toPath) => {
    await invoke("plugin:fs|copy_file", { fromPath, toPath });
  },
  copyFiles: (copies) => invoke<(string | null)[]>("plugin:fs|copy_files", { copies: copies.map(({ from, to }) => ({ fromPath: from, toPath: to })) }),
  remove: async (path, recursive) => {
    await invoke("plugin:fs|remove", { path, options: { recursive } });
  },
  readFile: (path) => fsReadFile(path),
  exists: (path) => fsExists(path),
  writeFile: (path, data) => fsWriteFile(path, data),
  writeFileInPieces: (path, data, pieceSize) =>
    replaceThroughPartial(path, async (handle) => {
      for (let at = 0; at < data.length; at += pieceSize) await handle.write(data.subarray(at, at + pieceSize));
    }),
  openForReading: async (path) => {
    const handle = await fsOpen(path);
    // One range at a time: a read is a seek then a read of the one position.
    let last: Promise<unknown> = Promise.resolve();
    const read = async (offset: number, length: number) => {
      const chunks: Uint8Array[] = [];
      await handle.seek(offset, SeekMode.Start);
      for (let left = length; left > 0; ) {
        const chunk = await handle.read(Math.min(left, READ_CHUNK));
        if (chunk.length === 0) break;
        chunks.push(chunk);
        left -= chunk.length;
      }
      return chunks.length === 1 ? chunks[0] : joinBytes(chunks);
    };
    return {
      read: (offset, length) => {
        const next = last.then(() => read(offset, length));
        last = next.catch(() => undefined);
        return next;
      },
      close: () => handle.close(),
    };
  },
  copyFilePart: (from, part, to, accept) =>
    replaceThroughPartial(to, async (handle) => {
      const [copied] = await handle.appendFiles([{ path: from, prefix: new Uint8Array(), part }], { maxSize: part.length, maxTotal: part.length });
      if (!copied || "error" in copied) throw copied?.error ?? `failed to read file at path: ${from}`;
      if ("overLimit" in copied) throw `failed to read file at path: ${from}`;
      accept({ size: copied.size, crc32: copied.crc32, changed: copied.changed === true });
    }),
  rename: (from, to) => fsRename(from, to),
  readDir: (path) => fsReadDir(path),
  fileSizes: (paths) => invoke<(number | null)[]>("plugin:fs|file_sizes", { paths }),
};

/**
 * Bytes asked of the host in one read: the page waits while an answer's
 * body is taken in, so a large range comes in several reads.
 */
const READ_CHUNK = 512 * 1024;

/**
 * Replaces the file at `path` with what `fill` writes into a temporary file
 * beside it, flushed to the disk before it is renamed to `path`; a failure
 * leaves the old file and no temporary one.
 */
async function replaceThroughPartial(path: string, fill: (handle: FileHandle) => Promise<void>): Promise<void> {
  const temporary = `${path}.partial`;
  const handle = await fsCreate(temporary);
  try {
    try {
      await fill(handle);
      await handle.sync();
    } finally {
      await handle.close();
    }
    await fsRename(temporary, path);
  } catch (error) {
    await fsRemove(temporary).catch(() => undefined);
    throw error;
  }
}

let current: FileOps = bridgeFileOps;

export function getFileOps(): FileOps {
  return current;
}

/** Replaces the file operations (tests, harness). */
export function setFileOps(ops: FileOps): void {
  current = ops;
}

export interface FileInfo {
  exists: boolean;
  size?: number;
  isDirectory?: boolean;
  modificationTime?: number;
}

/** Trimmed, "\\" as "/", without a leading "//?/" (the extended-length prefix). */
export function normalizePath(path: string): string {
  return path.trim().replace(/\\/g, "/").replace(/^\/\/\?\//, "");
}

/**
 * The form of `path` relative to the configuration folder: unchanged when it
 * starts with "accounts/"; from the first "/accounts/" on (any case) when it
 * contains one, whatever folder precedes it; the rest after the folder when
 * it lies inside it; else null.
 */
export function toConfigRelativePath(path: string, configDir: string): string | null {
  const text = normalizePath(path);
  if (text === "") return null;
  if (text.startsWith("accounts/")) return text;
  const at = text.toLowerCase().indexOf("/accounts/");
  if (at >= 0) return text.slice(at + 1);
  const folder = normalizePath(configDir).replace(/\/+$/, "");
  if (folder === "") return null;
  if (!text.toLowerCase().startsWith(folder.toLowerCase() + "/")) return null;
  const rest = text.slice(folder.length + 1);
  return rest === "" ? null : rest;
}

let appConfigDir: { host: DataHost; folder: Promise<string> } | null = null;

/**
 * The application configuration folder, normalised and without a trailing
 * "/", resolved once through the path service (again only when the data
 * host is replaced); a failed resolution is tried again at the next call.
 */
export function getAppConfigDir(): Promise<string> {
  const host = getDataHost();
  if (appConfigDir?.host !== host) {
    const folder = host.configDir().then((dir) => normalizePath(dir).replace(/\/+$/, ""));
    appConfigDir = { host, folder };
    folder.catch(() => {
      if (appConfigDir?.folder === folder) appConfigDir = null;
    });
  }
  return appConfigDir.folder;
}

/** `toConfigRelativePath` of the path against the configuration folder. */
export async function configRelativeForm(path: string): Promise<string | null> {
  return toConfigRelativePath(path, await getAppConfigDir());
}

/** What is at a path relative to the configuration folder; errors reach the caller. */
export async function getConfigFileInfo(relativePath: string): Promise<FileInfo> {
  const path = `${await getAppConfigDir()}/${normalizePath(relativePath).replace(/^\/+/, "")}`;
  if (!(await current.exists(path))) return { exists: false };
  return statInfo(path);
}

async function statInfo(path: string): Promise<FileInfo> {
  const stat = await current.stat(path);
  return { exists: true, size: stat.size, isDirectory: stat.isDirectory, modificationTime: stat.mtime };
}

/** What is at the absolute path; {exists: false} when it cannot be read. Never rejects. */
export async function fileInfoAt(path: string): Promise<FileInfo> {
  try {
    return await statInfo(path);
  } catch {
    return { exists: false };
  }
}

/** `fileLookupPaths` of a normalised path against a known (or unknown: null) configuration folder. */
function lookupPathsIn(text: string, config: string | null): string[] {
  if (text === "") return [];
  const absolute = text.startsWith("/");
  const tries = absolute ? [text] : [];
  if (config === null) return tries;
  const inConfig = toConfigRelativePath(text, config) ?? (absolute ? null : text);
  if (inConfig !== null && `${config}/${inConfig}` !== text) tries.push(`${config}/${inConfig}`);
  return tries;
}

const configDirOrNull = () => getAppConfigDir().catch(() => null);

/**
 * The absolute paths at which `getFileInfo` looks for a path, in order: the
 * path as given (when absolute); then its form relative to the configuration
 * folder when it has one, else the path itself read relative to that folder
 * (when not absolute), unless that is the same path. None for a blank path;
 * only the first when the configuration folder is unknown. Never rejects.
 */
export async function fileLookupPaths(path: string): Promise<string[]> {
  const text = normalizePath(path ?? "");
  return text === "" ? [] : lookupPathsIn(text, await configDirOrNull());
}

/**
 * The size of the regular file at each path, looked for where
 * `getFileInfo` looks, else null (blank, absent, a folder, a link, or a
 * failed exchange); one answer per path, in order. Asks the host once for
 * the first place of every path, then once more for the paths not found
 * there that have a second place. Never rejects.
 */
export async function localFileSizes(paths: readonly (string | null | undefined)[]): Promise<(number | null)[]> {
  const config = await configDirOrNull();
  const tries = paths.map((path) => lookupPathsIn(normalizePath(path ?? ""), config));
  const sizes: (number | null)[] = paths.map(() => null);
  for (const round of [0, 1]) {
    const asked = tries.flatMap((places, index) => (sizes[index] === null && places.length > round ? [index] : []));
    if (asked.length === 0) break;
    const answers = await current.fileSizes(asked.map((index) => tries[index][round])).catch(() => []);
    asked.forEach((index, at) => (sizes[index] = typeof answers[at] === "number" ? answers[at] : null));
  }
  return sizes;
}

/**
 * What is at the path: the first of `fileLookupPaths` where something is
 * found. {exists: false} for a blank path and when every try fails; never
 * rejects.
 */
export async function getFileInfo(path: string): Promise<FileInfo> {
  for (const candidate of await fileLookupPaths(path)) {
    const info = await fileInfoAt(candidate);
    if (info.exists) return info;
  }
  return { exists: false };
}

/**
 * What is at the path, looked for as `getFileInfo` does, but with a failure
 * told apart from absence: {exists: false} only when every place answers
 * that nothing is there (a place outside the file scope holds nothing of
 * ours); rejects with the file system's error when nothing was found and
 * some place could not be read.
 */
export async function getFileInfoOrFail(path: string): Promise<FileInfo> {
  let failure: unknown = null;
  for (const candidate of await fileLookupPaths(path)) {
    try {
      if (await current.exists(candidate)) return await statInfo(candidate);
    } catch (error) {
      if (!errorMentions(error, "forbidden path")) failure ??= error;
    }
  }
  if (failure !== null) throw failure;
  return { exists: false };
}

/**
 * Creates the folder at the path (with parents when `intermediates`); when
 * that fails, the same path relative to the configuration folder, whose
 * error is passed on.
 */
export async function makeDirectory(path: string, options: { intermediates?: boolean } = {}): Promise<void> {
  const text = normalizePath(path);
  const recursive = options.intermediates === true;
  if (text.startsWith("/")) {
    try {
      await current.mkdir(text, recursive);
      return;
    } catch {
      // Relative to the configuration folder below.
    }
  }
  await current.mkdir(`${await getAppConfigDir()}/${text.replace(/^\/+/, "")}`, recursive);
}

/** Copies a file between two absolute paths; fails with the file system's error. */
export function copyFile({ from, to }: { from: string; to: string }): Promise<void> {
  return current.copyFile(from, to);
}

/** Copies files between absolute paths in one exchange; null for each copy made, else its error (see FileOps.copyFiles). */
export function copyFiles(copies: readonly { from: string; to: string }[]): Promise<(string | null)[]> {
  return current.copyFiles(copies);
}
