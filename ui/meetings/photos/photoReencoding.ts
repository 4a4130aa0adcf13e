// Photos re-encoded into new JPEG files: made smaller (compression) by the
// host's image library, as the drawing canvas would make them but several
// times faster, or turned by quarter turns (rotation) on a drawing canvas; a
// photo file is never rewritten.

import { accountAbsolutePath } from "../../data/account/accountPaths";
import { withSharedAccountFileLock } from "../../data/account/accountFileLock";
import { getFileOps, makeDirectory, normalizePath } from "../../data/account/fileOps";
import { getDataHost } from "../../data/db/dataHost";
import { errorText } from "../../data/db/errors";
import { newId } from "../../data/db/ids";

/** Longest side of a compressed photo. */
export const COMPRESS_MAX_EDGE = 1920;
/** JPEG quality of a compressed photo. */
export const COMPRESS_QUALITY = 0.74;
/** Smallest longest side that a compression accepts; a smaller one is raised to it. */
export const MIN_COMPRESS_MAX_EDGE = 640;
export const MIN_COMPRESS_QUALITY = 0.45;
export const MAX_COMPRESS_QUALITY = 0.95;
/** JPEG quality of a rotation, and the default of `canvasToJpeg`. */
export const ROTATION_QUALITY = 0.92;

/** Decodes image bytes through an image element; fails with "Image illisible". */
export function loadImage(bytes: Uint8Array): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      resolve(image);
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error("Image illisible"));
    };
    image.src = url;
  });
}

/** The canvas as a JPEG at that quality; fails with "Conversion JPEG impossible" when the encoder gives nothing. */
export function canvasToJpeg(canvas: HTMLCanvasElement, quality = ROTATION_QUALITY): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("Conversion JPEG impossible"))), "image/jpeg", quality);
  });
}

/** A canvas of that size with its 2D context; fails with "Canvas indisponible". */
export function canvasOfSize(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas indisponible");
  context.imageSmoothingQuality = "high";
  return { canvas, context };
}

/** The size that fits the longest side into `maxEdge` (raised to the smallest accepted), never enlarged, at least 1 x 1. */
export function compressedSize(width: number, height: number, maxEdge: number): { width: number; height: number } {
  const edge = Math.max(MIN_COMPRESS_MAX_EDGE, maxEdge);
  const scale = Math.min(edge / Math.max(width, height), 1);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The quality brought into the accepted bounds. */
export function compressionQuality(quality: number): number {
  return Math.min(MAX_COMPRESS_QUALITY, Math.max(MIN_COMPRESS_QUALITY, quality));
}

/** Quarter turns reduced to 0..3 (−1 gives 3). */
export function quarterTurns(turns: number): number {
  return ((Math.trunc(turns) % 4) + 4) % 4;
}

/** The file name of a re-encoded photo: its last extension replaced by ".jpg", or ".jpg" appended. */
export function reencodedFileName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return `${dot >= 0 ? fileName.slice(0, dot) : fileName}.jpg`;
}

async function decodeFile(path: string): Promise<HTMLImageElement> {
  return loadImage(await getFileOps().readFile(normalizePath(path)));
}

/** The absolute path of a new <uuid>.jpg in the account-relative folder, made first. */
async function newJpegPath(folder: string): Promise<string> {
  const target = accountAbsolutePath(folder);
  await makeDirectory(target, { intermediates: true });
  return `${target}${await newId()}.jpg`;
}

/** Writes the JPEG into the account-relative folder as <uuid>.jpg (folder made first) and gives its absolute path. */
async function writeJpeg(folder: string, jpeg: Blob): Promise<string> {
  const path = await newJpegPath(folder);
  await getFileOps().writeFile(path, new Uint8Array(await jpeg.arrayBuffer()));
  return path;
}

/**
 * `compressImageFile` for a caller that holds the account's file lock. The
 * host decodes the file by its content, applies its recorded orientation,
 * fits its longest side (`compressedSize`) and writes the JPEG; a file it
 * cannot read fails with "Image illisible", as a canvas decoding would.
 */
export async function compressImageFileLocked(path: string, options: { maxEdge: number; quality: number }): Promise<string> {
  const output = await newJpegPath("photos/compressed/");
  try {
    await getDataHost().command("compress_photo", {
      sourcePath: normalizePath(path),
      maxEdge: Math.max(MIN_COMPRESS_MAX_EDGE, Math.round(options.maxEdge)),
      quality: Math.round(compressionQuality(options.quality) * 100),
      outputPath: output,
    });
  } catch (error) {
    const text = errorText(error);
    throw new Error(text.startsWith("Impossible de lire l'image") || text.startsWith("Image invalide") ? "Image illisible" : text);
  }
  return output;
}

/** `rotateImageFile` for a caller that holds the account's file lock. */
export async function rotateImageFileLocked(path: string, turns = 1): Promise<string> {
  const quarter = quarterTurns(turns);
  if (quarter === 0) return path;
  const image = await decodeFile(path);
  const { naturalWidth: width, naturalHeight: height } = image;
  const { canvas, context } = quarter % 2 === 1 ? canvasOfSize(height, width) : canvasOfSize(width, height);
  context.translate(canvas.width / 2, canvas.height / 2);
  context.rotate((quarter * Math.PI) / 2);
  context.drawImage(image, -width / 2, -height / 2);
  return writeJpeg("photos/rotated/", await canvasToJpeg(canvas, ROTATION_QUALITY));
}

/**
 * Writes a smaller JPEG of the image at `path` (longest side at most
 * `maxEdge`, quality clamped) as photos/compressed/<uuid>.jpg and gives its
 * absolute path. An image already small enough is re-encoded all the same.
 */
export function compressImageFile(path: string, options: { maxEdge: number; quality: number }): Promise<string> {
  return withSharedAccountFileLock(() => compressImageFileLocked(path, options));
}

/**
 * Writes the image at `path` turned clockwise by the quarter turns as
 * photos/rotated/<uuid>.jpg and gives its absolute path; gives `path` itself,
 * reading and writing nothing, when the turns amount to none.
 */
export function rotateImageFile(path: string, turns = 1): Promise<string> {
  return withSharedAccountFileLock(() => rotateImageFileLocked(path, turns));
}
