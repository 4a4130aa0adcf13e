// Builds ZIP archives for tests, including malformed ones: deflated entries,
// sizes that lie, entries whose data overlap, Unix modes (links), raw name
// bytes and the UTF-8 flag.

import { deflateRawSync } from "node:zlib";
import { crc32 } from "../zipWriter";

export interface CraftedEntry {
  name: string | Uint8Array;
  data?: Uint8Array | string;
  deflate?: boolean;
  /** The uncompressed size written in both headers (default: the real size). */
  declaredSize?: number;
  /** General purpose flags (bit 11: UTF-8 names). */
  flags?: number;
  /** The compressed size written in both headers (default: the real one). */
  declaredCompressedSize?: number;
  /** The extra field length written in the local header, with no extra bytes after it. */
  localExtraLength?: number;
  /** Points the central record at the local record of the entry of this index: no local record of its own. */
  sharesLocalOf?: number;
  /** Unix mode put in the external attributes, with "made by" Unix. */
  unixMode?: number;
}

export function craftZip(entries: CraftedEntry[]): Uint8Array {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  const localOffsets: number[] = [];
  let offset = 0;
  for (const entry of entries) {
    const name = typeof entry.name === "string" ? Buffer.from(entry.name, "utf8") : Buffer.from(entry.name);
    const raw = typeof entry.data === "string" ? Buffer.from(entry.data, "utf8") : Buffer.from(entry.data ?? new Uint8Array());
    const stored = entry.deflate ? deflateRawSync(raw) : raw;
    const size = entry.declaredSize ?? raw.length;
    const crc = crc32(raw);
    const method = entry.deflate ? 8 : 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(entry.flags ?? 0, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    const compressedSize = entry.declaredCompressedSize ?? stored.length;
    local.writeUInt32LE(compressedSize, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(entry.localExtraLength ?? 0, 28);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(entry.unixMode !== undefined ? (3 << 8) | 20 : 20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(entry.flags ?? 0, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(compressedSize, 20);
    central.writeUInt32LE(size, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(((entry.unixMode ?? 0) << 16) >>> 0, 38);
    const shared = entry.sharesLocalOf !== undefined;
    localOffsets.push(shared ? localOffsets[entry.sharesLocalOf!] : offset);
    central.writeUInt32LE(localOffsets[localOffsets.length - 1], 42);
    centrals.push(central, name);
    if (shared) continue;
    locals.push(local, name, stored);
    offset += 30 + name.length + stored.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, directory, end]));
}

/** A minimal valid "export.json" of version 3 with the given tables. */
export function exportJson(tables: Record<string, unknown[]> = {}): string {
  return JSON.stringify({ backup_schema_version: 3, exportedAt: "2025-03-07T09:05:00.000Z", projects: [], ...tables });
}
