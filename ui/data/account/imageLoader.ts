// Stored pictures turned into addresses that the pages can show.

import { resolveAccountFile } from "./accountFiles";
import { getAppConfigDir, getFileOps, normalizePath } from "./fileOps";

/** The picture type of a path by its extension (JPEG unless png, webp or gif). */
export function imageMimeType(path: string): string {
  const lower = path.toLowerCase();
  if (lower.endsWith(".png")) return "image/png";
  if (lower.endsWith(".webp")) return "image/webp";
  if (lower.endsWith(".gif")) return "image/gif";
  return "image/jpeg";
}

/**
 * The absolute path to read. A path under the configuration folder, or
 * starting with "accounts/", is read relative to that folder and only inside
 * the bound account's folder (no other account's pictures, nothing else of
 * the program's folder); any other path must be absolute without "." or ".."
 * segments and is read as it is, where the file-system service lets through
 * only the files that the user picked. Fails with "Image hors du dossier du
 * compte : <path>" otherwise, or when no account is bound for an account path.
 */
export async function imageReadPath(path: string): Promise<string> {
  const text = normalizePath(path);
  const config = await getAppConfigDir();
  const refused = () => new Error(`Image hors du dossier du compte : ${path}`);
  let inConfig: string | null = null;
  if (text.toLowerCase().startsWith(`${config.toLowerCase()}/`)) inConfig = `${config}/${text.slice(config.length + 1)}`;
  else if (text.startsWith("accounts/")) inConfig = `${config}/${text}`;
  if (inConfig !== null) {
    const inside = resolveAccountFile(inConfig);
    if (inside === null) throw refused();
    return inside;
  }
  if (!text.startsWith("/") || text.split("/").some((segment) => segment === "." || segment === "..")) throw refused();
  return text;
}

/** An object address of the picture's bytes (the caller revokes it); rejects as `imageReadPath` does, or with the file system's error. */
export async function readImageAsBlobUrl(path: string): Promise<string> {
  const bytes = await getFileOps().readFile(await imageReadPath(path));
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type: imageMimeType(path) }));
}
