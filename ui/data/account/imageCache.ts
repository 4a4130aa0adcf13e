// Pictures of the account folder as the pages show them, read once: each
// file's bytes are kept (up to a total size, least recently used dropped
// first) under its size and modification time, so that a gallery or a cover
// shown again costs one stat call instead of copying the bytes through the
// bridge again, and a file replaced in place (an annotated copy) is read anew.

import { resolveAccountFile } from "./accountFiles";
import { getFileOps } from "./fileOps";
import { imageMimeType } from "./imageLoader";

/** Total bytes of the pictures kept. */
export const IMAGE_CACHE_BYTES = 256 * 1024 * 1024;

interface Entry {
  version: string;
  blob: Blob;
}

// In least recently used order: a hit moves its entry to the end.
const entries = new Map<string, Entry>();
const reading = new Map<string, Promise<Blob>>();
let cachedBytes = 0;

function forget(path: string): void {
  const entry = entries.get(path);
  if (!entry) return;
  entries.delete(path);
  cachedBytes -= entry.blob.size;
}

function keep(path: string, entry: Entry): void {
  forget(path);
  if (entry.blob.size > IMAGE_CACHE_BYTES) return;
  entries.set(path, entry);
  cachedBytes += entry.blob.size;
  for (const oldest of entries.keys()) {
    if (cachedBytes <= IMAGE_CACHE_BYTES) break;
    forget(oldest);
  }
}

async function readVersion(file: string, version: string): Promise<Blob> {
  const blob = new Blob([(await getFileOps().readFile(file)) as BlobPart], { type: imageMimeType(file) });
  keep(file, { version, blob });
  return blob;
}

/**
 * The picture at `path` (inside the bound account's folder, absolute or
 * "accounts/u<id>/..."), typed by its extension, from the cache while the
 * file keeps its size and modification time. Rejects for a path outside the
 * account's folder and with the file system's error.
 */
export async function readAccountImage(path: string): Promise<Blob> {
  const file = resolveAccountFile(path);
  if (file === null) throw new Error(`Image hors du dossier du compte : ${path}`);
  const stat = await getFileOps().stat(file);
  const version = `${stat.size}:${stat.mtime}`;
  const entry = entries.get(file);
  if (entry?.version === version) {
    keep(file, entry);
    return entry.blob;
  }
  const key = `${file}\n${version}`;
  let pending = reading.get(key);
  if (!pending) {
    pending = readVersion(file, version).finally(() => reading.delete(key));
    reading.set(key, pending);
  }
  return pending;
}

/** An object URL of `readAccountImage`'s picture; the caller revokes it. */
export async function readAccountImageUrl(path: string): Promise<string> {
  return URL.createObjectURL(await readAccountImage(path));
}

/** Empties the cache. */
export function clearAccountImageCache(): void {
  entries.clear();
  cachedBytes = 0;
}
