// The file operations of the data store (photo copies of a meeting's
// carry-over, removal of a project's files, picture reads), in one module
// over the host's file-system service. Paths are absolute; the host checks
// them against its file scope. Tests install another implementation.

import { invoke, invokeBytes } from "../../platform/bridge";
import { getDataHost } from "../db/dataHost";

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
  /** Modification time in ms since 1970. */
  mtime: number;
}

export interface FileOps {
  /** Metadata of the path; fails when it does not exist or cannot be read. */
  stat(path: string): Promise<FileStat>;
  /** Creates the folder, with its parents when `recursive`. */
  mkdir(path: string, recursive: boolean): Promise<void>;
  /** Copies one file; fails with the file system's error. */
  copyFile(from: string, to: string): Promise<void>;
  /** Removes a file (or a folder with `recursive`); fails when it is missing. */
  remove(path: string, recursive: boolean): Promise<void>;
  /** The file's bytes. */
  readFile(path: string): Promise<Uint8Array>;
}

export const bridgeFileOps: FileOps = {
  stat: (path) => invoke<FileStat>("plugin:fs|stat", { path }),
  mkdir: async (path, recursive) => {
    await invoke("plugin:fs|mkdir", { path, options: { recursive } });
  },
  copyFile: async (fromPath, toPath) => {
    await invoke("plugin:fs|copy_file", { fromPath, toPath });
  },
  remove: async (path, recursive) => {
    await invoke("plugin:fs|remove", { path, options: { recursive } });
  },
  readFile: (path) => invokeBytes("plugin:fs|read_file", { path }),
};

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

async function configDir(): Promise<string> {
  return normalizePath(await getDataHost().configDir()).replace(/\/+$/, "");
}

async function statInfo(path: string): Promise<FileInfo> {
  const stat = await current.stat(path);
  return { exists: true, size: stat.size, isDirectory: stat.isDirectory, modificationTime: stat.mtime };
}

/**
 * What is at the path, tried in turn: as given (absolute); then its form
 * relative to the configuration folder when it has one, whose answer stands
 * even when nothing is there; then the path read relative to that folder.
 * {exists: false} for a blank path and when every try fails; never rejects.
 */
export async function getFileInfo(path: string): Promise<FileInfo> {
  const text = normalizePath(path ?? "");
  if (text === "") return { exists: false };
  if (text.startsWith("/")) {
    try {
      return await statInfo(text);
    } catch {
      // Next form of the path.
    }
  }
  let config: string;
  try {
    config = await configDir();
  } catch {
    return { exists: false };
  }
  const relative = toConfigRelativePath(text, config);
  const inConfig = relative ?? (text.startsWith("/") ? null : text);
  if (inConfig === null) return { exists: false };
  try {
    return await statInfo(`${config}/${inConfig}`);
  } catch {
    return { exists: false };
  }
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
  await current.mkdir(`${await configDir()}/${text.replace(/^\/+/, "")}`, recursive);
}

/** Copies a file between two absolute paths; fails with the file system's error. */
export function copyFile({ from, to }: { from: string; to: string }): Promise<void> {
  return current.copyFile(from, to);
}
