// Reads a ZIP archive, for the backup restore: held in memory, or a file read
// by ranges (the end record, the central directory, then each entry's data
// when it is read), so that the whole archive never passes at once. The central
// directory is the only source of names, sizes and kinds: every name is
// decoded as UTF-8 whether or not the archive sets its UTF-8 flag. Each
// entry's record (local header, then data) must end before the next entry's
// record or, for the last, the central directory, and a stored entry's data
// must be its declared size: no two entries share bytes, and what is read or
// copied of all entries together is never more than the archive holds. An
// entry is read only up to the size that the central directory declares
// (deflated data that would give more is refused while inflating, so a bomb
// never fills memory) and its CRC-32 must match. Links are flagged so that the
// restore takes only plain data. A large entry can be read in slices that
// leave the page's thread to its events between them; a stored entry of an
// archive file can be copied by the host instead, its size and CRC-32
// checked by `checkCopied`.

import { Inflate } from "fflate";
import type { CopiedPart, FileReader } from "../../data/account/fileOps";
import { crc32 } from "./zipWriter";

export interface ZipEntry {
  /** The name as stored, decoded as UTF-8. */
  name: string;
  isDirectory: boolean;
  /** A symbolic link (Unix mode in the external attributes): never extracted. */
  isSymlink: boolean;
  /** Uncompressed size as the central directory gives it. */
  size: number;
  compressedSize: number;
  method: number;
  flags: number;
  crc: number;
  localHeaderOffset: number;
  /** Where the entry's record must end: the next entry's local header, or the central directory. */
  recordEnd: number;
}

const DAMAGED = "Archive ZIP invalide ou endommagée.";
const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const LOCAL_HEADER = 30;
/** The end record and the longest comment after it. */
const END_AREA = 22 + 65535;
/** Compressed bytes handed to the inflater at a time: bounds what one step can produce. */
const INFLATE_STEP = 1024;
/** Bytes checked against the CRC-32, or copied, in one step. */
const CRC_STEP = 256 * 1024;
const COPY_STEP = 1024 * 1024;
/** The longest a slice of reading keeps the page's thread before it lets events run. */
const SLICE_MS = 8;
const S_IFMT = 0o170000;
const S_IFLNK = 0o120000;
const HOST_UNIX = 3;

const utf8 = new TextDecoder("utf-8");

function damaged(detail?: string): Error {
  return new Error(detail ? `${DAMAGED} (${detail})` : DAMAGED);
}

/** The archive file a `ZipArchive` reads by ranges. */
export interface ZipFile {
  path: string;
  size: number;
  reader: FileReader;
}

export class ZipArchive {
  private constructor(
    /** The archive's bytes when it is held in memory. */
    private readonly bytes: Uint8Array | null,
    /** The archive file when it is read by ranges. */
    readonly file: ZipFile | null,
    readonly entries: readonly ZipEntry[],
  ) {}

  /** Opens the archive from its bytes; fails when it is not a readable ZIP archive. */
  static open(bytes: Uint8Array): ZipArchive {
    const end = findEndRecord(bytes);
    return new ZipArchive(bytes, null, readDirectory(bytes, 0, end));
  }

  /**
   * Opens the archive file, reading only its end and its central directory;
   * fails when it is not a readable ZIP archive. The caller closes the reader
   * once done with the archive.
   */
  static async openFile(file: ZipFile): Promise<ZipArchive> {
    const areaStart = Math.max(0, file.size - END_AREA);
    const area = await file.reader.read(areaStart, file.size - areaStart);
    if (area.length !== file.size - areaStart) throw damaged("fin de l'archive");
    const end = findEndRecord(area);
    const { offset } = directoryPlace(area, end);
    if (offset > areaStart + end) throw damaged("répertoire central hors de l'archive");
    const directory = offset >= areaStart ? area.subarray(offset - areaStart, end + 22) : await file.reader.read(offset, areaStart + end + 22 - offset);
    return new ZipArchive(null, file, readDirectory(directory, offset, directory.length - 22));
  }

  /** The first entry stored under exactly `name` (one look-up: the names are indexed once). */
  find(name: string): ZipEntry | undefined {
    if (!this.byName) {
      this.byName = new Map();
      for (const entry of this.entries) if (!this.byName.has(entry.name)) this.byName.set(entry.name, entry);
    }
    return this.byName.get(name);
  }

  private byName: Map<string, ZipEntry> | null = null;

  /**
   * The entry's bytes, from an archive held in memory: at most its declared
   * size are produced, and they must be exactly that many with the declared
   * CRC-32; anything else fails.
   */
  readBytes(entry: ZipEntry): Uint8Array {
    if (!this.bytes) throw new Error("Archive lue par parties : readBytesInSlices.");
    checkReadable(entry);
    const { offset, length } = localData(this.bytes, entry, entry.localHeaderOffset);
    const steps = readSteps(entry, this.bytes.subarray(offset, offset + length));
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  }

  readText(entry: ZipEntry): string {
    return utf8.decode(this.readBytes(entry));
  }

  /**
   * `readBytes`, from memory or the archive file, in slices of a few
   * milliseconds with the page's events let run between them, so that a
   * large entry does not hold the page.
   */
  async readBytesInSlices(entry: ZipEntry): Promise<Uint8Array> {
    checkReadable(entry);
    const { offset, length } = await this.dataPart(entry);
    const data = this.bytes ? this.bytes.subarray(offset, offset + length) : await this.file!.reader.read(offset, length);
    if (data.length !== length) throw damaged(`données tronquées : ${entry.name}`);
    const steps = readSteps(entry, data);
    let sliceStart = performance.now();
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
      if (performance.now() - sliceStart >= SLICE_MS) {
        await letEventsRun();
        sliceStart = performance.now();
      }
    }
  }

  async readTextInSlices(entry: ZipEntry): Promise<string> {
    return utf8.decode(await this.readBytesInSlices(entry));
  }

  /** True when the host can copy the entry out of the archive file as it is (stored, not encrypted). */
  copiedByHost(entry: ZipEntry): boolean {
    return this.file !== null && entry.method === 0 && (entry.flags & 1) === 0;
  }

  /**
   * Where the entry's stored data lies in the archive; fails when its local
   * header is damaged or its data runs past the end of its record (into the
   * next entry's, or the central directory). From an archive file each local
   * header is read once.
   */
  dataPart(entry: ZipEntry): Promise<{ offset: number; length: number }> {
    if (this.bytes) return Promise.resolve(localData(this.bytes, entry, entry.localHeaderOffset));
    let part = this.parts.get(entry);
    if (!part) {
      part = this.file!.reader.read(entry.localHeaderOffset, LOCAL_HEADER).then((header) => localData(header, entry, 0, entry.localHeaderOffset));
      this.parts.set(entry, part);
    }
    return part;
  }

  private readonly parts = new Map<ZipEntry, Promise<{ offset: number; length: number }>>();

  /**
   * Checks the local header of each of `entries` (`dataPart`), so that an
   * entry whose data does not lie within its record fails before any of
   * them is read or copied.
   */
  async checkDataParts(entries: readonly ZipEntry[]): Promise<void> {
    for (const entry of entries) await this.dataPart(entry);
  }

  /** Fails as `readBytes` would when what the host copied of a stored entry is not its declared size and CRC-32. */
  checkCopied(entry: ZipEntry, copied: CopiedPart): void {
    if (copied.changed) throw damaged(`archive modifiée pendant la lecture : ${entry.name}`);
    if (copied.size !== entry.size) throw damaged(`taille incohérente : ${entry.name}`);
    if (copied.crc32 !== entry.crc) throw damaged(`somme de contrôle incorrecte : ${entry.name}`);
  }
}

/** Refuses what the reader does not read: encrypted entries, compression other than stored or deflated. */
function checkReadable(entry: ZipEntry): void {
  if (entry.flags & 1) throw new Error(`Archive refusée : entrée chiffrée (${entry.name}).`);
  if (entry.method !== 0 && entry.method !== 8) throw new Error(`Archive refusée : méthode de compression non prise en charge (${entry.name}).`);
}

/**
 * The place of the entry's data from its local header at `at` of `bytes`
 * (`base`: the archive offset of `bytes`' start): after the header, its name
 * and its extra field, and ending within the entry's record.
 */
function localData(bytes: Uint8Array, entry: ZipEntry, at: number, base = 0): { offset: number; length: number } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (at + LOCAL_HEADER > bytes.length || view.getUint32(at, true) !== LOCAL_SIGNATURE) throw damaged(`en-tête local : ${entry.name}`);
  const offset = base + at + LOCAL_HEADER + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (offset + entry.compressedSize > entry.recordEnd) throw damaged(`données tronquées : ${entry.name}`);
  return { offset, length: entry.compressedSize };
}

/** The work of `readBytes` on the entry's compressed `data`, pausing (yielding) between bounded steps. */
function* readSteps(entry: ZipEntry, data: Uint8Array): Generator<void, Uint8Array> {
  let out: Uint8Array;
  if (entry.method === 0) {
    if (data.length !== entry.size) throw damaged(`taille incohérente : ${entry.name}`);
    out = new Uint8Array(data.length);
    for (let at = 0; at < data.length; at += COPY_STEP) {
      out.set(data.subarray(at, at + COPY_STEP), at);
      yield;
    }
  } else {
    out = yield* inflateBounded(data, entry.size, entry.name);
  }
  let crc = 0;
  for (let at = 0; at < out.length; at += CRC_STEP) {
    crc = crc32(out.subarray(at, at + CRC_STEP), crc);
    yield;
  }
  if (crc !== entry.crc) throw damaged(`somme de contrôle incorrecte : ${entry.name}`);
  return out;
}

/** The central directory's size and offset, from the end record at `end` of `bytes`. */
function directoryPlace(bytes: Uint8Array, end: number): { count: number; offset: number } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { count: view.getUint16(end + 10, true), offset: view.getUint32(end + 16, true) };
}

/**
 * The entries of the central directory: `bytes` holds the archive from
 * offset `base` on, with the end record at `end`.
 */
function readDirectory(bytes: Uint8Array, base: number, end: number): ZipEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const { count, offset } = directoryPlace(bytes, end);
  const directorySize = view.getUint32(end + 12, true);
  if (offset < base || offset - base + directorySize > end) throw damaged("répertoire central hors de l'archive");
  const entries: ZipEntry[] = [];
  let at = offset - base;
  for (let i = 0; i < count; i++) {
    if (at + 46 > end || view.getUint32(at, true) !== CENTRAL_SIGNATURE) throw damaged("répertoire central");
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const next = at + 46 + nameLength + extraLength + commentLength;
    if (next > end) throw damaged("répertoire central");
    const name = utf8.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    const madeBy = view.getUint16(at + 4, true) >> 8;
    const mode = view.getUint32(at + 38, true) >>> 16;
    entries.push({
      name,
      isDirectory: name.endsWith("/") || name.endsWith("\\"),
      isSymlink: madeBy === HOST_UNIX && (mode & S_IFMT) === S_IFLNK,
      size: view.getUint32(at + 24, true),
      compressedSize: view.getUint32(at + 20, true),
      method: view.getUint16(at + 10, true),
      flags: view.getUint16(at + 8, true),
      crc: view.getUint32(at + 16, true),
      localHeaderOffset: view.getUint32(at + 42, true),
      recordEnd: offset,
    });
    at = next;
  }
  checkRecords(entries, offset);
  return entries;
}

/**
 * Sets each entry's `recordEnd` and refuses, before any entry is read, a
 * stored entry whose compressed size is not its declared size, and an entry
 * whose local header and data cannot fit before the next entry's record (or,
 * for the last, the central directory at `directoryOffset`): entries that
 * overlap or share their bytes. The header's name and extra field lengths
 * are known only once it is read: `localData` checks the exact end then.
 */
function checkRecords(entries: ZipEntry[], directoryOffset: number): void {
  for (const entry of entries) {
    const stored = entry.method === 0 && (entry.flags & 1) === 0;
    if (stored && entry.compressedSize !== entry.size) throw damaged(`taille incohérente : ${entry.name}`);
  }
  // By place in the archive; entries at the same place keep their directory order.
  const byPlace = [...entries].sort((a, b) => a.localHeaderOffset - b.localHeaderOffset);
  byPlace.forEach((entry, i) => {
    entry.recordEnd = i + 1 < byPlace.length ? byPlace[i + 1].localHeaderOffset : directoryOffset;
  });
  for (const entry of entries) {
    if (entry.localHeaderOffset + LOCAL_HEADER + entry.compressedSize > entry.recordEnd) throw damaged(`données tronquées : ${entry.name}`);
  }
}

function findEndRecord(bytes: Uint8Array): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const lowest = Math.max(0, bytes.length - END_AREA);
  for (let at = bytes.length - 22; at >= lowest; at--) {
    if (view.getUint32(at, true) === EOCD_SIGNATURE) return at;
  }
  throw new Error("Archive ZIP invalide : fin du répertoire central introuvable.");
}

/**
 * Lets the page's waiting events (input, drawing) run before the promise
 * settles: a message on a channel is a task of its own, without the delay
 * that nested timers get.
 */
function letEventsRun(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Inflates `data` into exactly `size` bytes, a step at a time; more output than that stops the inflater at once. */
function* inflateBounded(data: Uint8Array, size: number, name: string): Generator<void, Uint8Array> {
  const out = new Uint8Array(size);
  let written = 0;
  let finished = false;
  const refuse = () => new Error(`Archive refusée : taille décompressée supérieure à la taille déclarée (${name}).`);
  const inflater = new Inflate((chunk, final) => {
    if (written + chunk.length > size) throw refuse();
    out.set(chunk, written);
    written += chunk.length;
    if (final) finished = true;
  });
  try {
    for (let at = 0; at < data.length && !finished; at += INFLATE_STEP) {
      const stop = Math.min(at + INFLATE_STEP, data.length);
      inflater.push(data.subarray(at, stop), stop === data.length);
      yield;
    }
  } catch (error) {
    if (error instanceof Error && error.message.startsWith("Archive")) throw error;
    throw damaged(`données compressées : ${name}`);
  }
  if (written !== size || !finished) throw damaged(`taille incohérente : ${name}`);
  return out;
}
