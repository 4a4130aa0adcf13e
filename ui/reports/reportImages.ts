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

/** A shrunk copy: its account path and its bytes. */
export interface ShrunkCopy {
  path: string;
  bytes: Uint8Array;
}

/**
 * The shrunk copies of one model build, each asked of the host once even
 * when several images of the build name the same file at once
 * (memo key -> the copy being made or read).
 */
export class PdfOptimizationCache {
  readonly copies = new Map<string, Promise<ShrunkCopy>>();
}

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

/** The account's cache/pdf-images/ folder (absolute, ending in "/"), created with its parents. */
export async function ensurePdfImageCacheDir(): Promise<string> {
  const folder = accountAbsolutePath("cache/pdf-images/");
  await makeDirectory(folder, { intermediates: true });
  return folder;
}

/** Has the host shrink the image into `outputPath`, which it replaces in one step. */
async function optimizeInto(sourcePath: string, target: ImageOptimizationTarget, outputPath: string): Promise<void> {
  await getDataHost().command("optimize_image_for_pdf", {
    sourcePath: await toNativeAbsolutePath(sourcePath),
    maxWidth: target.maxWidth,
    maxHeight: target.maxHeight,
    quality: Math.round(target.quality * 100),
    outputPath: await toNativeAbsolutePath(outputPath),
  });
}

/** Has the host shrink the image into a new "<uuid>.jpg" of the folder; gives that file's path. */
export async function runImageOptimization(sourcePath: string, target: ImageOptimizationTarget, folder: string): Promise<string> {
  const output = `${folder}${await newId()}.jpg`;
  await optimizeInto(sourcePath, target, output);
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

/** The bytes of the kept copy of an earlier build, or null (none, empty, or it cannot be read). */
async function keptCopy(path: string): Promise<Uint8Array | null> {
  try {
    const bytes = await getFileOps().readFile(path);
    return bytes.length > 0 ? bytes : null;
  } catch {
    return null;
  }
}

/** Shrinks the image straight into the kept copy's name, or into a new file when the copy is not to be kept. */
async function shrinkAndKeep(sourcePath: string, target: ImageOptimizationTarget, folder: string, keptPath: string | null): Promise<string> {
  if (keptPath === null) return runImageOptimization(sourcePath, target, folder);
  await optimizeInto(sourcePath, target, keptPath);
  return keptPath;
}

async function makeShrunkCopy(sourcePath: string, target: ImageOptimizationTarget, version?: SourceVersion): Promise<ShrunkCopy> {
  // The host makes the folder of the file it writes.
  const folder = accountAbsolutePath("cache/pdf-images/");
  const keptPath = version ? `${folder}${await cachedCopyName(sourcePath, target, version)}` : null;
  const kept = keptPath === null ? null : await keptCopy(keptPath);
  if (kept !== null) return { path: keptPath!, bytes: kept };
  let made: string;
  try {
    made = await shrinkAndKeep(sourcePath, target, folder, keptPath);
  } catch {
    try {
      made = await shrinkAndKeep(sourcePath, PDF_IMAGE_FALLBACK_TARGET, folder, keptPath);
    } catch (retryError) {
      throw new Error(`Optimisation photo PDF impossible (${sourcePath}) : ${reportErrorText(retryError)}`);
    }
  }
  return { path: made, bytes: await getFileOps().readFile(made) };
}

/**
 * The shrunk copy of the image for this box, with its bytes: from the memo
 * when this build already asked for it; from cache/pdf-images/ when an
 * earlier build made it from the same version of the source (`version`
 * given); else made, and made again in the 480 x 480 fallback box when that
 * fails. Fails when the retry fails too.
 */
export function optimizeImageForPdf(sourcePath: string, target: ImageOptimizationTarget, memo: PdfOptimizationCache, version?: SourceVersion): Promise<ShrunkCopy> {
  const key = memoKey(sourcePath, target);
  let copy = memo.copies.get(key);
  if (copy === undefined) {
    copy = makeShrunkCopy(sourcePath, target, version);
    memo.copies.set(key, copy);
  }
  return copy;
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
    const { path, bytes } = source.pdfOptimizationCache
      ? await optimizeImageForPdf(found.path, pdfImageTarget(source.pdfImageKind ?? "observation", source.pdfSettings, source.reportDisplaySize), source.pdfOptimizationCache, found.info)
      : { path: found.path, bytes: await getFileOps().readFile(found.path) };
    const base64 = bytesToBase64(bytes);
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
