// Images made ready to embed in a report: for a PDF report each one is first
// shrunk by the host into the account's cache/pdf-images/ folder, with one
// retry in a smaller box, and the copy is kept there for the next report of
// the same file; the file is then read and carried as base64.

import { findAccountFile } from "../data/account/accountFiles";
import { accountAbsolutePath } from "../data/account/accountPaths";
import { getFileOps, makeDirectory } from "../data/account/fileOps";
import { getDataHost } from "../data/db/dataHost";
import { newId } from "../data/db/ids";
import { parseAnnotations } from "../data/rules/photoAnnotations";
import type { AppSettings } from "../data/repositories/appSettingsRecord";
import type { Photo, PhotoDisplaySize } from "../data/repositories/photosRepository";
import type { ReportImage, ReportImageType } from "./meetingReportTypes";
import { PDF_IMAGE_FALLBACK_TARGET, pdfImageTarget, type ImageOptimizationTarget, type PdfImageKind } from "./photoSizes";
import { reportErrorText } from "./reportErrors";
import { toNativeAbsolutePath } from "./reportFileActions";

/** Shrunk copies made during one model build: memo key -> account path of the copy. */
export type PdfOptimizationCache = Map<string, string>;

export interface ReportImageSource {
  id: string;
  /** Path of the file in the account folder. */
  uri: string;
  caption: string | null;
  annotationsJson: string | null;
  reportDisplaySize: PhotoDisplaySize | null;
  /** observation when absent. */
  pdfImageKind?: PdfImageKind;
  /** Present only when the model is built for a PDF. */
  pdfOptimizationCache?: PdfOptimizationCache;
  pdfSettings: AppSettings;
}

/** The extension of a path, lower-cased, without what follows a "?". */
function extensionOf(path: string): string {
  const bare = path.split("?")[0].toLowerCase();
  const dot = bare.lastIndexOf(".");
  return dot >= 0 && !bare.slice(dot).includes("/") ? bare.slice(dot) : "";
}

const MIME_TYPES = new Map([
  [".png", "image/png"],
  [".webp", "image/webp"],
  [".heic", "image/heic"],
]);

const IMAGE_TYPES = new Map<string, ReportImageType>([
  [".png", "png"],
  [".gif", "gif"],
  [".bmp", "bmp"],
]);

/** The MIME type of an embedded file by its extension; JPEG for any other. */
export function reportImageMimeType(path: string): string {
  return MIME_TYPES.get(extensionOf(path)) ?? "image/jpeg";
}

/** The picture type of an embedded file by its extension; jpg for any other. */
export function reportImageType(path: string): ReportImageType {
  return IMAGE_TYPES.get(extensionOf(path)) ?? "jpg";
}

/** Standard base64 of the bytes. */
export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === "function") return native.call(bytes);
  const CHUNK = 0x8000;
  let binary = "";
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

/** The file's bytes in standard base64; fails with the file system's error. */
export async function readFileBase64(path: string): Promise<string> {
  return bytesToBase64(await getFileOps().readFile(path));
}

/** The account's cache/pdf-images/ folder (absolute, ending in "/"), created with its parents. */
export async function ensurePdfImageCacheDir(): Promise<string> {
  const folder = accountAbsolutePath("cache/pdf-images/");
  await makeDirectory(folder, { intermediates: true });
  return folder;
}

/** Has the host shrink the image into a new "<uuid>.jpg" of the folder; gives that file's path. */
export async function runImageOptimization(sourcePath: string, target: ImageOptimizationTarget, folder: string): Promise<string> {
  const output = `${folder}${await newId()}.jpg`;
  await getDataHost().command("optimize_image_for_pdf", {
    sourcePath: await toNativeAbsolutePath(sourcePath),
    maxWidth: target.maxWidth,
    maxHeight: target.maxHeight,
    quality: Math.round(target.quality * 100),
    outputPath: await toNativeAbsolutePath(output),
  });
  return output;
}

function memoKey(sourcePath: string, target: ImageOptimizationTarget): string {
  return `${target.maxWidth}x${target.maxHeight}@${target.quality}::${sourcePath}`;
}

/** What tells one version of a source file from another: a photo file is never rewritten, an annotated copy is replaced whole. */
export interface SourceVersion {
  size?: number;
  modificationTime?: number;
}

/**
 * The name in cache/pdf-images/ of the shrunk copy of this version of the
 * source in this box: a SHA-256 of the box, the path, the size and the
 * modification time, so that a changed source gets a new name.
 */
export async function cachedCopyName(sourcePath: string, target: ImageOptimizationTarget, version: SourceVersion): Promise<string> {
  const key = `${memoKey(sourcePath, target)}::${version.size ?? ""}::${version.modificationTime ?? ""}`;
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(key)));
  return `${Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("")}.jpg`;
}

/** The kept copy of an earlier build, or null (none, or it cannot be read). */
async function keptCopy(path: string): Promise<string | null> {
  try {
    const info = await getFileOps().stat(path);
    return info.isFile && info.size > 0 ? path : null;
  } catch {
    return null;
  }
}

/** Shrinks into a new file and moves it to the name of the kept copy; keeps the new file's own name when the move fails. */
async function shrinkAndKeep(sourcePath: string, target: ImageOptimizationTarget, folder: string, keptPath: string | null): Promise<string> {
  const made = await runImageOptimization(sourcePath, target, folder);
  if (keptPath === null) return made;
  try {
    await getFileOps().rename(made, keptPath);
    return keptPath;
  } catch {
    return made;
  }
}

/**
 * The shrunk copy of the image for this box: from the memo when this build
 * already made it; from cache/pdf-images/ when an earlier build made it from
 * the same version of the source (`version` given); else made, and made
 * again in the 480 x 480 fallback box when that fails. Fails when the retry
 * fails too.
 */
export async function optimizeImageForPdf(sourcePath: string, target: ImageOptimizationTarget, memo: PdfOptimizationCache, version?: SourceVersion): Promise<string> {
  const key = memoKey(sourcePath, target);
  const known = memo.get(key);
  if (known !== undefined) return known;
  const folder = await ensurePdfImageCacheDir();
  const keptPath = version ? `${folder}${await cachedCopyName(sourcePath, target, version)}` : null;
  let result = keptPath === null ? null : await keptCopy(keptPath);
  if (result === null) {
    try {
      result = await shrinkAndKeep(sourcePath, target, folder, keptPath);
    } catch {
      try {
        result = await shrinkAndKeep(sourcePath, PDF_IMAGE_FALLBACK_TARGET, folder, keptPath);
      } catch (retryError) {
        throw new Error(`Optimisation photo PDF impossible (${sourcePath}) : ${reportErrorText(retryError)}`);
      }
    }
  }
  memo.set(key, result);
  return result;
}

/**
 * The image ready to embed, or null when it cannot be: no such file inside
 * the account folder (a stored path from another machine is looked for
 * there too), unreadable, or that could not be shrunk.
 */
export async function embedReportImage(source: ReportImageSource): Promise<ReportImage | null> {
  try {
    const found = await findAccountFile(source.uri);
    if (found === null || found.info.isDirectory) return null;
    const uri = found.path;
    const path = source.pdfOptimizationCache
      ? await optimizeImageForPdf(uri, pdfImageTarget(source.pdfImageKind ?? "observation", source.pdfSettings, source.reportDisplaySize), source.pdfOptimizationCache, found.info)
      : uri;
    const base64 = await readFileBase64(path);
    return {
      id: source.id,
      imageDataUrl: `data:${reportImageMimeType(path)};base64,${base64}`,
      base64,
      sourceUri: path,
      imageType: reportImageType(path),
      caption: (source.caption ?? "").trim() || "Photo du compte rendu",
      annotations: parseAnnotations(source.annotationsJson),
      reportDisplaySize: source.reportDisplaySize ?? null,
    };
  } catch {
    return null;
  }
}

/** The annotated copy without marks when there is one, else the photo's file with its marks. */
export function reportPhotoSource(photo: Photo, context: Pick<ReportImageSource, "pdfImageKind" | "pdfOptimizationCache" | "pdfSettings">): ReportImageSource {
  const annotated = (photo.annotatedLocalUri ?? "").trim() !== "";
  return {
    id: photo.id,
    uri: annotated ? photo.annotatedLocalUri! : photo.localUri,
    caption: photo.caption,
    annotationsJson: annotated ? null : photo.annotationsJson,
    reportDisplaySize: photo.reportDisplaySize,
    ...context,
  };
}
