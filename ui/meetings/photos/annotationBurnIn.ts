// The annotated copy of a photo: the picture with its marks drawn in, written
// as one JPEG per photo that annotating again replaces.

import { accountAbsolutePath } from "../../data/account/accountPaths";
import { getFileOps, makeDirectory, normalizePath } from "../../data/account/fileOps";
import {
  ANNOTATION_AREA_FILL,
  ANNOTATION_COLOR,
  annotationLabel,
  arrowHeadCorners,
  labelAnchorPx,
  type AnnotationShape,
  type PhotoAnnotations,
} from "../../data/rules/photoAnnotations";
import { canvasOfSize, canvasToJpeg, loadImage } from "./photoReencoding";

const BURN_IN_QUALITY = 0.92;

/** The absolute path of a photo's annotated copy. */
export function annotatedPhotoPath(projectId: string, photoId: string): string {
  return accountAbsolutePath(`reports/annotations/projects/${projectId}/${photoId}-annotated.jpg`);
}

/** Line width, head length and font of the marks on a picture whose shorter side is `shorter` pixels. */
function burnInMetrics(shorter: number) {
  return {
    lineWidth: Math.max(2, 0.004 * shorter),
    headLength: 0.08 * shorter,
    font: `700 ${Math.max(12, 0.04 * shorter)}px Arial, Helvetica, sans-serif`,
  };
}

/** Draws one mark on a context of a picture width x height pixels. */
export function drawAnnotationShape(context: CanvasRenderingContext2D, shape: AnnotationShape, width: number, height: number): void {
  const shorter = Math.min(width, height);
  const { lineWidth, headLength, font } = burnInMetrics(shorter);
  context.save();
  context.strokeStyle = ANNOTATION_COLOR;
  context.lineWidth = lineWidth;
  context.font = font;
  context.textBaseline = "alphabetic";
  switch (shape.type) {
    case "arrow": {
      const [x1, y1, x2, y2] = [shape.x1 * width, shape.y1 * height, shape.x2 * width, shape.y2 * height];
      context.beginPath();
      context.moveTo(x1, y1);
      context.lineTo(x2, y2);
      context.stroke();
      const corners = arrowHeadCorners(x1, y1, x2, y2, headLength);
      context.beginPath();
      context.moveTo(...corners[0]);
      context.lineTo(...corners[1]);
      context.lineTo(...corners[2]);
      context.closePath();
      context.fillStyle = ANNOTATION_COLOR;
      context.fill();
      break;
    }
    case "circle":
      context.beginPath();
      context.arc(shape.cx * width, shape.cy * height, shape.r * shorter, 0, 2 * Math.PI);
      context.fillStyle = ANNOTATION_AREA_FILL;
      context.fill();
      context.stroke();
      break;
    case "rect":
      context.fillStyle = ANNOTATION_AREA_FILL;
      context.fillRect(shape.x * width, shape.y * height, shape.w * width, shape.h * height);
      context.strokeRect(shape.x * width, shape.y * height, shape.w * width, shape.h * height);
      break;
    case "text":
      break;
  }
  const text = shape.type === "text" ? (typeof shape.text === "string" ? shape.text.trim() : "") : (annotationLabel(shape) ?? "");
  if (text !== "") {
    const anchor = labelAnchorPx(shape, width, height);
    context.fillStyle = ANNOTATION_COLOR;
    context.fillText(text, anchor.x, anchor.y);
  }
  context.restore();
}

/**
 * Draws the marks over the picture at `sourcePath` and writes the JPEG to
 * `targetPath` (its folder made first), replacing an earlier file; gives
 * `targetPath`. Fails with "Image illisible", "Canvas indisponible",
 * "Conversion JPEG impossible" or the file error, writing nothing then.
 */
export async function burnAnnotationsIntoJpeg(sourcePath: string, annotations: PhotoAnnotations, targetPath: string): Promise<string> {
  const image = await loadImage(await getFileOps().readFile(normalizePath(sourcePath)));
  const { naturalWidth: width, naturalHeight: height } = image;
  const { canvas, context } = canvasOfSize(width, height);
  context.drawImage(image, 0, 0);
  for (const shape of annotations.shapes) drawAnnotationShape(context, shape, width, height);
  const jpeg = await canvasToJpeg(canvas, BURN_IN_QUALITY);
  const cut = Math.max(targetPath.lastIndexOf("/"), targetPath.lastIndexOf("\\"));
  if (cut > 0) await makeDirectory(targetPath.slice(0, cut), { intermediates: true });
  await getFileOps().writeFile(targetPath, new Uint8Array(await jpeg.arrayBuffer()));
  return targetPath;
}
