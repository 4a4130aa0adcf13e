// Stored pictures turned into addresses that the pages can show.

import { getDataHost } from "../db/dataHost";
import { getFileOps } from "./fileOps";

/** The picture type of a path by its extension (JPEG unless png, webp or gif). */
export function imageMimeType(path: string): string {
  const lower = path.toLowerCase();
  if (lower.endsWith(".png")) return "image/png";
  if (lower.endsWith(".webp")) return "image/webp";
  if (lower.endsWith(".gif")) return "image/gif";
  return "image/jpeg";
}

/**
 * The absolute path to read: a path under the configuration folder or
 * starting with "accounts/" is read relative to that folder, any other path
 * as it is.
 */
export async function imageReadPath(path: string): Promise<string> {
  const text = path.trim().replace(/\\/g, "/");
  const config = (await getDataHost().configDir()).replace(/\\/g, "/").replace(/\/+$/, "");
  if (text.toLowerCase().startsWith(`${config.toLowerCase()}/`)) return `${config}/${text.slice(config.length + 1)}`;
  if (text.startsWith("accounts/")) return `${config}/${text}`;
  return text;
}

/** An object address of the picture's bytes (the caller revokes it); rejects with the file system's error. */
export async function readImageAsBlobUrl(path: string): Promise<string> {
  const bytes = await getFileOps().readFile(await imageReadPath(path));
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type: imageMimeType(path) }));
}
