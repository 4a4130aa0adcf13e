// Signature proofs as PNG: the drawing surface exported, or an image file
// decoded by the web view and encoded again at its own pixel size. An image
// too large to decode safely is refused before any drawing surface is made.

/** Largest imported file read whole for a signature. */
export const MAX_SIGNATURE_SOURCE_BYTES = 32 * 1024 * 1024;
/** Largest side, and largest area, of an imported signature image. */
export const MAX_SIGNATURE_EDGE = 8192;
export const MAX_SIGNATURE_PIXELS = 40_000_000;

const EXPORT_FAILED = "Export PNG impossible.";

/** True when an image of that size may be drawn and encoded. */
export function isDecodableSignatureSize(width: number, height: number): boolean {
  return width > 0 && height > 0 && width <= MAX_SIGNATURE_EDGE && height <= MAX_SIGNATURE_EDGE && width * height <= MAX_SIGNATURE_PIXELS;
}

/** Fails with the export message when an imported file is too large to read for a signature. */
export function assertSignatureSourceSize(byteLength: number): void {
  if (byteLength > MAX_SIGNATURE_SOURCE_BYTES) throw new Error(EXPORT_FAILED);
}

/** The drawing surface as PNG bytes; fails with "Export PNG impossible." when the encoder gives nothing. */
export async function canvasToPngBytes(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  const bytes = blob ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array();
  if (bytes.length === 0) throw new Error(EXPORT_FAILED);
  return bytes;
}

function decodeSignatureImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Image de signature illisible."));
    image.src = url;
  });
}

/**
 * Decodes image bytes with the web view's decoder and encodes them again as
 * PNG at the image's own size. Fails with "Image de signature illisible.",
 * "Canvas indisponible." or "Export PNG impossible." (also for an image
 * larger than the bounds above). The temporary address is always released.
 */
export async function convertImageToPng(bytes: Uint8Array): Promise<Uint8Array> {
  assertSignatureSourceSize(bytes.length);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
  try {
    const image = await decodeSignatureImage(url);
    const { naturalWidth: width, naturalHeight: height } = image;
    if (!isDecodableSignatureSize(width, height)) throw new Error(EXPORT_FAILED);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Canvas indisponible.");
    context.drawImage(image, 0, 0);
    return await canvasToPngBytes(canvas);
  } finally {
    URL.revokeObjectURL(url);
  }
}
