// The file service's byte calls (and a download written by the host), put on
// the page for the large-file checks and the byte-rate benchmark.
import { mkdir, readFile, writeFile } from "../../ui/platform/fs";
import { platformFetch } from "../../ui/platform/http";
import { appDataDir } from "../../ui/platform/path";

/** `size` bytes of a repeatable pseudo-random pattern (xorshift32 from `seed`), so no run hides a shifted or lost chunk. */
function pattern(size: number, seed: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

async function sha256(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

declare global {
  interface Window {
    fileBytes: unknown;
  }
}

/** Downloads `url` into the file at the absolute `path` through the host; the placed file's details. */
async function download(url: string, path: string) {
  return (await platformFetch(url)).saveBodyTo(path);
}

window.fileBytes = { appDataDir, mkdir, readFile, writeFile, pattern, sha256, download };
