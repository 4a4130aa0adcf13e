// How large a photo is shown in the PDF and Word reports, how many photos a
// report row holds, and to what pixel box and JPEG quality each image is
// shrunk before it is embedded in a PDF report.

import type { AppSettings } from "../data/repositories/appSettingsRecord";
import { normalizePhotoDisplaySize } from "../data/repositories/appSettingsRecord";
import type { PhotoDisplaySize } from "../data/repositories/photosRepository";

export { normalizePhotoDisplaySize } from "../data/repositories/appSettingsRecord";
export { PHOTO_DISPLAY_SIZE_OPTIONS, PHOTO_DISPLAY_SIZE_OPTIONS_WITH_AUTO, parsePhotoDisplaySize, type PhotoDisplaySize } from "../data/repositories/photosRepository";

/** PDF values in CSS pixels of the HTML report; Word values in pixels at 96 per inch. */
export interface PhotoSizeProfile {
  pdfObservationMaxHeightPx: number;
  pdfGeneralHeightPx: number;
  docxObservationWidth: number;
  docxObservationHeight: number;
  docxGeneralWidth: number;
  docxGeneralHeight: number;
}

export const PHOTO_SIZE_PROFILES: Record<PhotoDisplaySize, PhotoSizeProfile> = {
  small: { pdfObservationMaxHeightPx: 90, pdfGeneralHeightPx: 120, docxObservationWidth: 200, docxObservationHeight: 115, docxGeneralWidth: 180, docxGeneralHeight: 130 },
  medium: { pdfObservationMaxHeightPx: 140, pdfGeneralHeightPx: 175, docxObservationWidth: 280, docxObservationHeight: 160, docxGeneralWidth: 240, docxGeneralHeight: 175 },
  large: { pdfObservationMaxHeightPx: 220, pdfGeneralHeightPx: 260, docxObservationWidth: 420, docxObservationHeight: 240, docxGeneralWidth: 360, docxGeneralHeight: 260 },
};

type SizeSettings = Pick<AppSettings, "pdfPhotoDisplaySize">;

/** The photo's own size, else the default one, as small, medium or large. */
export function resolvePhotoDisplaySize(photoSize: PhotoDisplaySize | null | undefined, defaultSize: unknown): PhotoDisplaySize {
  return normalizePhotoDisplaySize(photoSize ?? defaultSize);
}

export function defaultPhotoSizeProfile(settings: SizeSettings): PhotoSizeProfile {
  return PHOTO_SIZE_PROFILES[normalizePhotoDisplaySize(settings.pdfPhotoDisplaySize)];
}

export function photoSizeProfile(photoSize: PhotoDisplaySize | null | undefined, settings: SizeSettings): PhotoSizeProfile {
  return PHOTO_SIZE_PROFILES[resolvePhotoDisplaySize(photoSize, settings.pdfPhotoDisplaySize)];
}

/** Photos per report row: the stored count rounded and kept within 1..4; 2 when it is not a number. */
export function photosPerRow(settings: Pick<AppSettings, "pdfPhotosPerPage">): number {
  const n = Number(settings.pdfPhotosPerPage);
  if (!Number.isFinite(n)) return 2;
  return Math.min(4, Math.max(1, Math.round(n)));
}

/** Width in CSS pixels of the report's content area. */
export const PDF_CONTENT_WIDTH_PX = 515;
/** Gap in CSS pixels between two photos of a row. */
const PDF_PHOTO_GAP_PX = 8;
/** Shrunk images are this many times their displayed size. */
export const PDF_IMAGE_SCALE = 2.5;

/**
 * The width of one photo cell: the stored count as a whole number (2 when 0 or not a number)
 * kept within 1..3, so the cell never falls below the three-per-row width.
 */
export function pdfPhotoCellWidth(settings: Pick<AppSettings, "pdfPhotosPerPage">): number {
  const stored = Math.round(Number(settings.pdfPhotosPerPage));
  const n = Math.min(3, Math.max(1, Number.isNaN(stored) || stored === 0 ? 2 : stored));
  return Math.floor((PDF_CONTENT_WIDTH_PX - PDF_PHOTO_GAP_PX * (n - 1)) / n);
}

/** Pixel box and JPEG quality (a fraction of 1) of a shrunk image. */
export interface ImageOptimizationTarget {
  maxWidth: number;
  maxHeight: number;
  quality: number;
}

/** The role of an image in the report; any other value counts as a general photo of the meeting. */
export type PdfImageKind = "cover" | "logo" | "observation" | "meeting";

export const PDF_IMAGE_FALLBACK_TARGET: ImageOptimizationTarget = { maxWidth: 480, maxHeight: 480, quality: 0.62 };

const scaled = (px: number) => Math.round(px * PDF_IMAGE_SCALE);

/** The box and quality an image of this kind and display size is shrunk to. */
export function pdfImageTarget(kind: string, settings: Pick<AppSettings, "pdfPhotosPerPage" | "pdfPhotoDisplaySize">, photoSize: PhotoDisplaySize | null | undefined): ImageOptimizationTarget {
  if (kind === "cover") return { maxWidth: 900, maxHeight: 650, quality: 0.72 };
  if (kind === "logo") return { maxWidth: 400, maxHeight: 200, quality: 0.78 };
  const maxWidth = scaled(pdfPhotoCellWidth(settings));
  if (kind === "observation") return { maxWidth, maxHeight: scaled(photoSizeProfile(photoSize, settings).pdfObservationMaxHeightPx), quality: 0.68 };
  return { maxWidth, maxHeight: scaled(defaultPhotoSizeProfile(settings).pdfGeneralHeightPx), quality: 0.7 };
}
