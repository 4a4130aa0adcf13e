// A small ZIP writer for the backup archive: every entry is stored without
// compression and sent to the sink the moment it is added; only a short
// record per entry is kept for the central directory, so the archive is
// never held whole in memory. Classic ZIP records only (no ZIP64, no data
// descriptors, no extra fields); names in UTF-8 without the UTF-8 flag;
// modification time and date zero.

import { create as fsCreate, joinBytes, type AppendedFile, type AppendLimits } from "../../platform/fs";
import { configRelativeForm, normalizePath } from "../../data/account/fileOps";

/**
 * Where a writer's bytes go. A sink that can also append stored files itself
 * and write inside what it wrote lets entries be written from paths without
 * their bytes passing through the page.
 */
export interface ZipSink {
  write(data: Uint8Array): Promise<void>;
  close(): Promise<void>;
  /** Lets go of the sink without finishing what it holds (`close` when absent). */
  abort?(): Promise<void>;
  /** Writes each prefix, then its file's bytes (as `FileHandle.appendFiles`). */
  appendFiles?(files: Array<{ path: string; prefix: Uint8Array }>, limits: AppendLimits): Promise<AppendedFile[]>;
  /** Writes each piece at its offset, inside what was written. */
  writeAt?(pieces: Array<{ offset: number; bytes: Uint8Array }>): Promise<void>;
}

/**
 * The CRC tables, computed once: the first is the classic byte table; table
 * k gives the effect of a byte followed by k zero bytes, so that eight bytes
 * are folded in at once, still one look-up per byte.
 */
const CRC_TABLES = (() => {
  const tables = Array.from({ length: 8 }, () => new Uint32Array(256));
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[0][n] = c >>> 0;
  }
  for (let k = 1; k < 8; k++) {
    for (let n = 0; n < 256; n++) tables[k][n] = (tables[k - 1][n] >>> 8) ^ tables[0][tables[k - 1][n] & 0xff];
  }
  return tables;
})();

/** The CRC-32 of ZIP and zlib (0 for no bytes); `previous`, the CRC of the bytes before `data`, continues it. */
export function crc32(data: Uint8Array, previous = 0): number {
  const [t0, t1, t2, t3, t4, t5, t6, t7] = CRC_TABLES;
  let crc = (previous ^ 0xffffffff) >>> 0;
  let i = 0;
  for (const whole = data.length - 8; i <= whole; i += 8) {
    const low = crc ^ (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24));
    crc = t7[low & 0xff] ^ t6[(low >>> 8) & 0xff] ^ t5[(low >>> 16) & 0xff] ^ t4[low >>> 24] ^ t3[data[i + 4]] ^ t2[data[i + 5]] ^ t1[data[i + 6]] ^ t0[data[i + 7]];
  }
  for (; i < data.length; i++) crc = t0[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

const CLOSED = "Archive ZIP déjà finalisée.";
const MAX_DATA = 4294967295;
const LOCAL_HEADER = 30;
/** Where the CRC and the two sizes lie in a local header. */
const CRC_AND_SIZES_AT = 14;
const CRC_AND_SIZES_END = 26;
const CENTRAL_HEADER = 46;
const END_RECORD = 22;

interface EntryRecord {
  name: Uint8Array;
  crc: number;
  size: number;
  offset: number;
}

/** Little-endian writer over a fresh buffer; two- and four-byte fields are taken modulo their range. */
function record(size: number): { bytes: Uint8Array; u16(at: number, v: number): void; u32(at: number, v: number): void } {
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  return {
    bytes,
    u16: (at, v) => view.setUint16(at, v % 0x10000, true),
    u32: (at, v) => view.setUint32(at, v % 0x100000000, true),
  };
}

function localHeader(entry: EntryRecord): Uint8Array {
  const r = record(LOCAL_HEADER + entry.name.length);
  r.u32(0, 0x04034b50);
  r.u16(4, 20);
  r.u32(14, entry.crc);
  r.u32(18, entry.size);
  r.u32(22, entry.size);
  r.u16(26, entry.name.length);
  r.bytes.set(entry.name, LOCAL_HEADER);
  return r.bytes;
}

function centralHeader(entry: EntryRecord): Uint8Array {
  const r = record(CENTRAL_HEADER + entry.name.length);
  r.u32(0, 0x02014b50);
  r.u16(4, 20);
  r.u16(6, 20);
  r.u32(16, entry.crc);
  r.u32(20, entry.size);
  r.u32(24, entry.size);
  r.u16(28, entry.name.length);
  r.u32(42, entry.offset);
  r.bytes.set(entry.name, CENTRAL_HEADER);
  return r.bytes;
}

function endRecord(count: number, directorySize: number, directoryOffset: number): Uint8Array {
  const r = record(END_RECORD);
  r.u32(0, 0x06054b50);
  r.u16(8, count);
  r.u16(10, count);
  r.u32(12, directorySize);
  r.u32(16, directoryOffset);
  return r.bytes;
}

export class ZipWriter {
  private offset = 0;
  private readonly entries: EntryRecord[] = [];
  /** CRCs and sizes of copied entries, written into their local headers before the central directory. */
  private fillIns: Array<{ offset: number; bytes: Uint8Array }> = [];
  private closed = false;

  private constructor(private readonly sink: ZipSink) {}

  static open(sink: ZipSink): ZipWriter {
    return new ZipWriter(sink);
  }

  /**
   * Writes one stored entry. Refusals (closed writer, invalid or too long
   * name, data over 4 GiB) happen before anything is written; a sink error
   * is passed on and the entry is not recorded.
   */
  async addFile(path: string, data: Uint8Array): Promise<void> {
    const name = this.checkedName(path, data.length);
    const entry: EntryRecord = { name, crc: crc32(data), size: data.length, offset: this.offset };
    await this.sink.write(localHeader(entry));
    if (data.length > 0) await this.sink.write(data);
    this.record(entry);
  }

  /**
   * Writes stored entries whose data are the files at their `source`, in
   * order, copied by the sink in one go: each local header goes out with its
   * CRC and sizes zero, and the sink's answer (the bytes it copied) fills
   * them in, so every file is read once; the fill-ins of every call go out
   * in one write at `finalize`. Yields the sink's answer for each file: a
   * file left out or over a limit is not an entry. A file that changed while
   * it was copied fails, and so does one over 4 GiB, and so does the sink's
   * copy: the archive must then be aborted. The name refusals of `addFile`
   * apply to every entry before anything is written.
   */
  async addFilesFromPaths(files: Array<{ path: string; source: string }>, limits: AppendLimits): Promise<AppendedFile[]> {
    const { appendFiles, writeAt } = this.sink;
    if (!appendFiles || !writeAt) throw new Error("Cette sortie ZIP ne copie pas de fichier.");
    const entries = files.map(({ path }): EntryRecord => ({ name: this.checkedName(path, 0), crc: 0, size: 0, offset: 0 }));
    const answers = await appendFiles.call(
      this.sink,
      files.map(({ source }, i) => ({ path: source, prefix: localHeader(entries[i]) })),
      { maxSize: Math.min(limits.maxSize, MAX_DATA), maxTotal: limits.maxTotal },
    );
    for (const [i, answer] of answers.entries()) {
      if ("overLimit" in answer && answer.size > MAX_DATA) throw new Error("Fichier trop volumineux pour le format ZIP classique.");
      if (!("crc32" in answer)) continue;
      if (answer.changed) throw new Error(`Fichier modifié pendant la sauvegarde : ${files[i].path}`);
      const entry: EntryRecord = { ...entries[i], crc: answer.crc32, size: answer.size, offset: this.offset };
      this.fillIns.push({ offset: entry.offset + CRC_AND_SIZES_AT, bytes: localHeader(entry).subarray(CRC_AND_SIZES_AT, CRC_AND_SIZES_END) });
      this.record(entry);
    }
    return answers;
  }

  /** The entry name as UTF-8, after the refusals that come before anything is written. */
  private checkedName(path: string, size: number): Uint8Array {
    if (this.closed) throw new Error(CLOSED);
    const nameText = path.replace(/\\/g, "/").replace(/^\/+/, "");
    if (nameText === "" || nameText.includes("..")) throw new Error(`Chemin ZIP invalide : ${path}`);
    const name = new TextEncoder().encode(nameText);
    if (name.length > 65535) throw new Error(`Nom de fichier trop long dans le ZIP : ${nameText}`);
    if (size > MAX_DATA) throw new Error("Fichier trop volumineux pour le format ZIP classique.");
    return name;
  }

  private record(entry: EntryRecord): void {
    this.offset += LOCAL_HEADER + entry.name.length + entry.size;
    this.entries.push(entry);
  }

  addText(path: string, text: string): Promise<void> {
    return this.addFile(path, new TextEncoder().encode(text));
  }

  /** The bytes sent to the sink so far: the archive's size once finalized. */
  get size(): number {
    return this.offset;
  }

  /**
   * Writes the central directory and the end record, then closes the sink.
   * More than 65535 entries fails after the central directory was written
   * (the sink stays open: the caller aborts). Does nothing on a closed writer.
   */
  async finalize(): Promise<void> {
    if (this.closed) return;
    const { writeAt } = this.sink;
    if (writeAt && this.fillIns.length > 0) {
      await writeAt.call(this.sink, this.fillIns);
      this.fillIns = [];
    }
    const directoryOffset = this.offset;
    for (const entry of this.entries) {
      const header = centralHeader(entry);
      await this.sink.write(header);
      this.offset += header.length;
    }
    if (this.entries.length > 65535) throw new Error("Trop de fichiers pour le format ZIP classique.");
    const end = endRecord(this.entries.length, this.offset - directoryOffset, directoryOffset);
    await this.sink.write(end);
    this.offset += end.length;
    await this.sink.close();
    this.closed = true;
  }

  /** Closes the sink (ignoring its error) unless closed already; never fails. */
  async abort(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    try {
      await (this.sink.abort ?? this.sink.close).call(this.sink);
    } catch {
      // The partial archive is removed by the caller.
    }
  }
}

/** Bytes of writes gathered before they are sent: the metadata and the database copy of most accounts. */
const GATHERED_BYTES = 16 * 1024 * 1024;

/**
 * A `ZipWriter` writing to a file created through the file system service;
 * once finalized, the file is on the disk (an aborted one is just let go).
 */
export class FileSink {
  private constructor(private readonly writer: ZipWriter) {}

  /**
   * Creates (or empties) the archive file: by its path relative to the
   * application data folder when it lies there, else by the normalised path.
   */
  static async create(path: string): Promise<FileSink> {
    const normalised = normalizePath(path);
    const relative = await configRelativeForm(normalised);
    const handle = relative !== null ? await fsCreate(relative, { baseDir: "AppConfig" }) : await fsCreate(normalised);
    // Writes (headers, the first entries, central records) are gathered and
    // sent in one call. When copied files come next, the host leaves the
    // place of the gathered bytes empty and copies the files after it at
    // once, without waiting for those bytes to cross over; they go into
    // their place alongside the next call. Pieces to write inside the file
    // wait for the last call and travel with it. An error of a call fails
    // the operation that sends it or the next one, at the latest `finalize`.
    let pending: Uint8Array[] = [];
    let pendingBytes = 0;
    let pieces: Array<{ offset: number; bytes: Uint8Array }> = [];
    /** Gathered bytes whose place was left empty by the last copy call. */
    let unplaced: { offset: number; bytes: Uint8Array } | null = null;
    /** Bytes the file holds or keeps a place for: where the next ones land. */
    let sent = 0;
    const takePending = () => {
      const bytes = joinBytes(pending);
      pending = [];
      pendingBytes = 0;
      sent += bytes.length;
      return bytes;
    };
    const flush = async () => {
      if (unplaced) pieces.push(unplaced);
      unplaced = null;
      if (pieces.length > 0) {
        const waiting = pieces;
        pieces = [];
        await handle.writeAt(waiting, takePending());
      } else if (pendingBytes > 0) {
        await handle.write(takePending());
      }
    };
    return new FileSink(
      ZipWriter.open({
        write: async (data) => {
          if (pendingBytes + data.length > GATHERED_BYTES) await flush();
          if (data.length > GATHERED_BYTES) {
            await handle.write(data);
            sent += data.length;
          } else {
            pending.push(data.slice());
            pendingBytes += data.length;
          }
        },
        close: async () => {
          try {
            await flush();
            await handle.sync();
          } finally {
            await handle.close();
          }
        },
        abort: () => handle.close(),
        appendFiles: async (files, limits) => {
          const placing = unplaced ? handle.writeAt([unplaced]) : Promise.resolve();
          unplaced = null;
          const at = sent;
          const gathered = takePending();
          const [copied, placed] = await Promise.allSettled([handle.appendFiles(files, limits, undefined, gathered.length), placing]);
          if (copied.status === "rejected") throw copied.reason;
          if (placed.status === "rejected") throw placed.reason;
          for (const [i, answer] of copied.value.entries()) if ("crc32" in answer) sent += files[i].prefix.length + answer.size;
          if (gathered.length > 0) unplaced = { offset: at, bytes: gathered };
          return copied.value;
        },
        writeAt: async (more) => {
          pieces.push(...more);
        },
      }),
    );
  }

  addFile(path: string, data: Uint8Array): Promise<void> {
    return this.writer.addFile(path, data);
  }

  addText(path: string, text: string): Promise<void> {
    return this.writer.addText(path, text);
  }

  addFilesFromPaths(files: Array<{ path: string; source: string }>, limits: AppendLimits): Promise<AppendedFile[]> {
    return this.writer.addFilesFromPaths(files, limits);
  }

  finalize(): Promise<void> {
    return this.writer.finalize();
  }

  get size(): number {
    return this.writer.size;
  }

  abort(): Promise<void> {
    return this.writer.abort();
  }
}
