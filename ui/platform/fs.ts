// The host's file system service. Every path must lie in the application
// data folder or have been picked in a dialog; anything else rejects with
// "forbidden path: <path>". Account files are given relative to the
// application configuration folder: { baseDir: "AppConfig" }.
import { invoke, invokeBytes } from "./bridge";

/** Folders a relative path can be taken from; both are the application data folder. */
export type BaseDirectory = "AppData" | "AppConfig";

export interface BaseDirOptions {
  baseDir?: BaseDirectory;
}

export interface RecursiveOptions extends BaseDirOptions {
  recursive?: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Milliseconds since the epoch. */
  mtime: number;
  readonly: boolean;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

/** The whole file's bytes. */
export function readFile(path: string, options?: BaseDirOptions): Promise<Uint8Array> {
  return invokeBytes("plugin:fs|read_file", { path, options });
}

/** Replaces the file with `data` in one step (a failure leaves the old file). */
export async function writeFile(path: string, data: Uint8Array | ArrayBuffer, options?: BaseDirOptions): Promise<void> {
  await invoke("plugin:fs|write_file", { path, options }, data);
}

export function exists(path: string, options?: BaseDirOptions): Promise<boolean> {
  return invoke<boolean>("plugin:fs|exists", { path, options });
}

/** Creates a folder; with `recursive`, its missing parents too and no error when it exists. */
export async function mkdir(path: string, options?: RecursiveOptions): Promise<void> {
  await invoke("plugin:fs|mkdir", { path, options });
}

/** The folder's entries, sorted by name. */
export function readDir(path: string, options?: BaseDirOptions): Promise<DirEntry[]> {
  return invoke<DirEntry[]>("plugin:fs|read_dir", { path, options });
}

/** Removes a file or an empty folder; with `recursive`, a folder and everything in it. */
export async function remove(path: string, options?: RecursiveOptions): Promise<void> {
  await invoke("plugin:fs|remove", { path, options });
}

export async function rename(
  oldPath: string,
  newPath: string,
  options?: { oldPathBaseDir?: BaseDirectory; newPathBaseDir?: BaseDirectory },
): Promise<void> {
  await invoke("plugin:fs|rename", { oldPath, newPath, options });
}

/** Copies a file, replacing the target in one step. */
export async function copyFile(
  fromPath: string,
  toPath: string,
  options?: { fromPathBaseDir?: BaseDirectory; toPathBaseDir?: BaseDirectory },
): Promise<void> {
  await invoke("plugin:fs|copy_file", { fromPath, toPath, options });
}

/** Information on a file or folder (links followed); rejects when it does not exist. */
export function stat(path: string, options?: BaseDirOptions): Promise<FileInfo> {
  return invoke<FileInfo>("plugin:fs|stat", { path, options });
}

/** A file open for writing, made by `create`. */
export class FileHandle {
  constructor(readonly rid: number) {}

  /** Appends `data`; resolves to the number of bytes written. */
  write(data: Uint8Array | ArrayBuffer): Promise<number> {
    return invoke<number>("plugin:fs|write", { rid: this.rid }, data);
  }

  /**
   * Appends `lead` (what a `write` would have sent just before), leaves
   * `gapSize` bytes after it for a later `writeAt`, then appends each file's
   * prefix and the whole file, or its `part` (copied by the host, never
   * through the page), in order. A file that cannot be opened, or whose part
   * lies past its end, is left out with its prefix; the first file over a
   * limit ends the list unwritten.
   */
  appendFiles(
    files: Array<{ path: string; prefix: Uint8Array; part?: FilePart }>,
    limits: AppendLimits,
    lead: Uint8Array = new Uint8Array(),
    gapSize = 0,
    options?: BaseDirOptions,
  ): Promise<AppendedFile[]> {
    const bytes = joinBytes([lead, ...files.map((file) => file.prefix)]);
    const parts = files.some((file) => file.part !== undefined) ? partsOf(files) : {};
    const args = { rid: this.rid, leadSize: lead.length, gapSize, paths: files.map((file) => file.path), prefixSizes: files.map((file) => file.prefix.length), ...parts, ...limits, options };
    return invoke<AppendedFile[]>("plugin:fs|append_files", args, bytes);
  }

  /**
   * Appends `lead` (what a `write` would have sent just before), then writes
   * each piece at its offset, inside what was written already, lead
   * included; later writes still append.
   */
  async writeAt(pieces: Array<{ offset: number; bytes: Uint8Array }>, lead: Uint8Array = new Uint8Array()): Promise<void> {
    const args = { rid: this.rid, leadSize: lead.length, offsets: pieces.map((piece) => piece.offset), sizes: pieces.map((piece) => piece.bytes.length) };
    await invoke("plugin:fs|write_at", args, joinBytes([lead, ...pieces.map((piece) => piece.bytes)]));
  }

  /** Resolves once everything written through the handle is on the disk. */
  async sync(): Promise<void> {
    await invoke("plugin:fs|sync", { rid: this.rid });
  }

  close(): Promise<void> {
    return closeHandle(this.rid);
  }
}

/** The part of a file that `appendFiles` copies: `length` bytes from `offset`. */
export interface FilePart {
  offset: number;
  length: number;
}

/** The offsets and lengths of `appendFiles`: when one file names a part, every file must. */
function partsOf(files: Array<{ part?: FilePart }>): { offsets: number[]; lengths: number[] } {
  if (files.some((file) => file.part === undefined)) throw new Error("appendFiles : une partie par fichier, ou aucune.");
  return { offsets: files.map((file) => file.part!.offset), lengths: files.map((file) => file.part!.length) };
}

/** `maxSize`: bytes of one file; `maxTotal`: bytes of all the files of one call. */
export interface AppendLimits {
  maxSize: number;
  maxTotal: number;
}

/**
 * What `appendFiles` did with one file: copied (its size and CRC-32, the
 * checksum of ZIP and zlib; `changed` when it changed while it was copied),
 * left out (why), or not written for the limits (its size).
 */
export type AppendedFile = { size: number; crc32: number; changed?: true } | { error: string } | { size: number; overLimit: true };

/** The byte arrays one after the other. */
export function joinBytes(parts: Uint8Array[]): Uint8Array {
  const joined = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    joined.set(part, at);
    at += part.length;
  }
  return joined;
}

/** Creates (or empties) a file and opens it for writing in pieces. */
export async function create(path: string, options?: BaseDirOptions): Promise<FileHandle> {
  return new FileHandle(await held(invoke<number>("plugin:fs|create", { path, options })));
}

/** A file open for reading, made by `open`: read by ranges. */
export class ReadingHandle {
  constructor(readonly rid: number) {}

  /** Up to `length` bytes from the position (fewer at the end of the file); the position moves past them. */
  read(length: number): Promise<Uint8Array> {
    return invokeBytes("plugin:fs|read", { rid: this.rid, len: length });
  }

  /** Moves the position to `offset` from the start, the position or the end; resolves to the new position. */
  seek(offset: number, from: SeekMode): Promise<number> {
    return invoke<number>("plugin:fs|seek", { rid: this.rid, offset, whence: from });
  }

  close(): Promise<void> {
    return closeHandle(this.rid);
  }
}

export const SeekMode = { Start: 0, Current: 1, End: 2 } as const;
export type SeekMode = (typeof SeekMode)[keyof typeof SeekMode];

/** Opens a regular file for reading by ranges. */
export async function open(path: string, options?: BaseDirOptions): Promise<ReadingHandle> {
  return new ReadingHandle(await held(invoke<number>("plugin:fs|open", { path, options: { ...options, read: true } })));
}

// The handles the page holds open, by id, so that they can all be closed
// when the account they were opened for goes (`closeHeldHandles`).
const heldHandles = new Set<number>();
// How many times the held handles were all closed: a handle whose opening
// was under way then is closed as soon as it arrives.
let closings = 0;

async function held(opening: Promise<number>): Promise<number> {
  const closingsBefore = closings;
  const rid = await opening;
  if (closings === closingsBefore) heldHandles.add(rid);
  else await invoke("plugin:resources|close", { rid }).catch(() => undefined);
  return rid;
}

async function closeHandle(rid: number): Promise<void> {
  heldHandles.delete(rid);
  await invoke("plugin:resources|close", { rid });
}

/**
 * Closes every file handle the page holds, and those still being opened:
 * the account they belong to is gone. Their later calls are refused as
 * those of an unknown handle ("resource id <rid> is invalid"). Never fails.
 */
export async function closeHeldHandles(): Promise<void> {
  closings++;
  const rids = [...heldHandles];
  heldHandles.clear();
  await Promise.all(rids.map((rid) => invoke("plugin:resources|close", { rid }).catch(() => undefined)));
}
