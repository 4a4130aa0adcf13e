// The file operations of the data store (photo copies of a meeting's
// carry-over, removal of a project's files, picture reads), in one module
// over the host's file-system service. Paths are absolute; the host checks
// them against its file scope. Tests install another implementation.

import { invoke, invokeBytes } from "../platform/bridge";
import { getDataHost } from "./dataHost";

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

function normalize(path: string): string {
  return path.trim().replace(/\\/g, "/").replace(/^\/\/\?\//, "");
}

/**
 * What is at the path: tried as given when absolute, else relative to the
 * configuration folder. {exists: false} for a blank path and when every try
 * fails; never rejects.
 */
export async function getFileInfo(path: string): Promise<FileInfo> {
  const text = normalize(path ?? "");
  if (text === "") return { exists: false };
  const tries = [text];
  try {
    const config = normalize(await getDataHost().configDir()).replace(/\/+$/, "");
    if (!text.startsWith("/")) tries.push(`${config}/${text}`);
  } catch {
    // Only the path as given is tried.
  }
  for (const candidate of tries) {
    if (!candidate.startsWith("/")) continue;
    try {
      const stat = await current.stat(candidate);
      return { exists: true, size: stat.size, isDirectory: stat.isDirectory, modificationTime: stat.mtime };
    } catch {
      // Next form of the path.
    }
  }
  return { exists: false };
}

/** Creates the folder at the absolute path (with parents when `intermediates`); fails with the file system's error. */
export function makeDirectory(path: string, options: { intermediates?: boolean } = {}): Promise<void> {
  return current.mkdir(path, options.intermediates === true);
}

/** Copies a file between two absolute paths; fails with the file system's error. */
export function copyFile({ from, to }: { from: string; to: string }): Promise<void> {
  return current.copyFile(from, to);
}
