// The marks of a photo drawn as an SVG laid over the picture in the HTML
// report, in a 0..1 box stretched to the picture.

import { annotationLabel, arrowHeadCorners, type AnnotationShape, type PhotoAnnotations } from "../data/rules/photoAnnotations";

const MARK_COLOR = "#DC2626";
const STROKE_WIDTH = "0.006";
const AREA_FILL = "rgba(220,38,38,0.08)";
const ARROW_HEAD_LENGTH = 0.025;
const LABEL_GAP = 0.02;
const LABEL_MIN_Y = 0.03;

/** & < > and the double quote as entities. */
function escapeSvgText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

const num = (value: number) => String(value);

function svgText(x: number, y: number, text: string): string {
  const content = text.trim();
  if (content === "") return "";
  return `<text x="${num(x)}" y="${num(y)}" fill="${MARK_COLOR}" font-family="Arial, Helvetica, sans-serif" font-size="0.035" font-weight="700">${escapeSvgText(content)}</text>`;
}

function labelAt(shape: AnnotationShape, x: number, top: number): string {
  const label = annotationLabel(shape);
  return label === null ? "" : svgText(x, Math.max(LABEL_MIN_Y, top - LABEL_GAP), label);
}

const stroke = `stroke="${MARK_COLOR}" stroke-width="${STROKE_WIDTH}"`;

function annotationShapeSvg(shape: AnnotationShape): string {
  switch (shape.type) {
    case "arrow": {
      const corners = arrowHeadCorners(shape.x1, shape.y1, shape.x2, shape.y2, ARROW_HEAD_LENGTH)
        .map(([x, y]) => `${num(x)},${num(y)}`)
        .join(" ");
      return `<line x1="${num(shape.x1)}" y1="${num(shape.y1)}" x2="${num(shape.x2)}" y2="${num(shape.y2)}" ${stroke}/><polygon points="${corners}" fill="${MARK_COLOR}"/>${labelAt(shape, shape.x2, shape.y2)}`;
    }
    case "circle":
      return `<circle cx="${num(shape.cx)}" cy="${num(shape.cy)}" r="${num(shape.r)}" ${stroke} fill="${AREA_FILL}"/>${labelAt(shape, shape.cx, shape.cy - shape.r)}`;
    case "rect":
      return `<rect x="${num(shape.x)}" y="${num(shape.y)}" width="${num(shape.w)}" height="${num(shape.h)}" ${stroke} fill="${AREA_FILL}"/>${labelAt(shape, shape.x, shape.y)}`;
    case "text":
      return svgText(shape.x, shape.y, shape.text);
  }
}

/** The SVG over the whole picture, or an empty text when there is no mark. */
export function annotationSvgOverlay(annotations: PhotoAnnotations | null): string {
  if (!annotations || annotations.shapes.length === 0) return "";
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1" preserveAspectRatio="none" style="position:absolute;inset:0;width:100%;height:100%;pointer-events:none;">${annotations.shapes.map(annotationShapeSvg).join("")}</svg>`;
}
