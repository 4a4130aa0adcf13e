// Reads a ZIP archive held in memory, for the backup restore. The central
// directory is the only source of names, sizes and kinds: every name is
// decoded as UTF-8 whether or not the archive sets its UTF-8 flag. An entry
// is read only up to the size that the central directory declares (deflated
// data that would give more is refused while inflating, so a bomb never
// fills memory) and its CRC-32 must match. Links are flagged so that the
// restore takes only plain data. A large entry can be read in slices that
// leave the page's thread to its events between them.

import { Inflate } from "fflate";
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
}

const DAMAGED = "Archive ZIP invalide ou endommagée.";
const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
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

export class ZipArchive {
  private constructor(
    private readonly bytes: Uint8Array,
    private readonly view: DataView,
    readonly entries: readonly ZipEntry[],
  ) {}

  /** Opens the archive from its bytes; fails when it is not a readable ZIP archive. */
  static open(bytes: Uint8Array): ZipArchive {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const end = findEndRecord(bytes, view);
    const count = view.getUint16(end + 10, true);
    const directorySize = view.getUint32(end + 12, true);
    const directoryOffset = view.getUint32(end + 16, true);
    if (directoryOffset + directorySize > end) throw damaged("répertoire central hors de l'archive");
    const entries: ZipEntry[] = [];
    let at = directoryOffset;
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
      });
      at = next;
    }
    return new ZipArchive(bytes, view, entries);
  }

  /** The first entry stored under exactly `name`. */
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
   * The entry's bytes: at most its declared size are produced, and they must
   * be exactly that many with the declared CRC-32; anything else fails.
   */
  readBytes(entry: ZipEntry): Uint8Array {
    const steps = this.readSteps(entry);
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  }

  /**
   * `readBytes`, in slices of a few milliseconds with the page's events let
   * run between them, so that a large entry does not hold the page.
   */
  async readBytesInSlices(entry: ZipEntry): Promise<Uint8Array> {
    const steps = this.readSteps(entry);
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

  /** The work of `readBytes`, pausing (yielding) between bounded steps. */
  private *readSteps(entry: ZipEntry): Generator<void, Uint8Array> {
    if (entry.flags & 1) throw new Error(`Archive refusée : entrée chiffrée (${entry.name}).`);
    const data = this.compressedData(entry);
    let out: Uint8Array;
    if (entry.method === 0) {
      if (data.length !== entry.size) throw damaged(`taille incohérente : ${entry.name}`);
      out = new Uint8Array(data.length);
      for (let at = 0; at < data.length; at += COPY_STEP) {
        out.set(data.subarray(at, at + COPY_STEP), at);
        yield;
      }
    } else if (entry.method === 8) {
      out = yield* inflateBounded(data, entry.size, entry.name);
    } else {
      throw new Error(`Archive refusée : méthode de compression non prise en charge (${entry.name}).`);
    }
    let crc = 0;
    for (let at = 0; at < out.length; at += CRC_STEP) {
      crc = crc32(out.subarray(at, at + CRC_STEP), crc);
      yield;
    }
    if (crc !== entry.crc) throw damaged(`somme de contrôle incorrecte : ${entry.name}`);
    return out;
  }

  readText(entry: ZipEntry): string {
    return utf8.decode(this.readBytes(entry));
  }

  private compressedData(entry: ZipEntry): Uint8Array {
    const at = entry.localHeaderOffset;
    if (at + 30 > this.bytes.length || this.view.getUint32(at, true) !== LOCAL_SIGNATURE) throw damaged(`en-tête local : ${entry.name}`);
    const start = at + 30 + this.view.getUint16(at + 26, true) + this.view.getUint16(at + 28, true);
    const stop = start + entry.compressedSize;
    if (stop > this.bytes.length) throw damaged(`données tronquées : ${entry.name}`);
    return this.bytes.subarray(start, stop);
  }
}

function findEndRecord(bytes: Uint8Array, view: DataView): number {
  const lowest = Math.max(0, bytes.length - 22 - 65535);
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
