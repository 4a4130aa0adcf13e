// The marks drawn over a photo (column photos.annotations_json): arrows,
// circles, frames and texts, in fractions of the picture's width and height.
// Reading side, shared by the galleries and the reports. Pure functions.

export interface ArrowShape {
  id: string;
  type: "arrow";
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  label?: string;
}

export interface CircleShape {
  id: string;
  type: "circle";
  cx: number;
  cy: number;
  /** A fraction of the picture's shorter side. */
  r: number;
  label?: string;
}

export interface RectShape {
  id: string;
  type: "rect";
  x: number;
  y: number;
  w: number;
  h: number;
  label?: string;
}

export interface TextShape {
  id: string;
  type: "text";
  x: number;
  y: number;
  text: string;
}

export type AnnotationShape = ArrowShape | CircleShape | RectShape | TextShape;

export interface PhotoAnnotations {
  version: 1;
  shapes: AnnotationShape[];
}

const finite = (...values: unknown[]) => values.every((v) => typeof v === "number" && Number.isFinite(v));

/** A mark that the renderings can draw: a non-blank id and the numbers of its type. */
export function isValidAnnotationShape(value: unknown): value is AnnotationShape {
  if (typeof value !== "object" || value === null) return false;
  const s = value as Record<string, unknown>;
  if (typeof s.id !== "string" || s.id.trim() === "") return false;
  switch (s.type) {
    case "arrow":
      return finite(s.x1, s.y1, s.x2, s.y2);
    case "circle":
      return finite(s.cx, s.cy, s.r) && (s.cx as number) >= 0 && (s.cy as number) >= 0 && (s.r as number) >= 0;
    case "rect":
      return finite(s.x, s.y, s.w, s.h);
    case "text":
      return typeof s.text === "string" && typeof s.x === "number" && typeof s.y === "number";
    default:
      return false;
  }
}

/**
 * The stored marks: null for a blank or non-JSON text, a version other than
 * 1, shapes that are not a list, or no valid mark left once the invalid ones
 * are dropped.
 */
export function parseAnnotations(text: string | null | undefined): PhotoAnnotations | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const { version, shapes } = parsed as { version?: unknown; shapes?: unknown };
  if (version !== 1 || !Array.isArray(shapes)) return null;
  const valid = shapes.filter(isValidAnnotationShape);
  return valid.length === 0 ? null : { version: 1, shapes: valid };
}

/** The trimmed label of a mark, or null when it has none (a label that is not text counts as none). */
export function annotationLabel(shape: AnnotationShape): string | null {
  const label = (shape as { label?: unknown }).label;
  if (typeof label !== "string" || label.trim() === "") return null;
  return label.trim();
}

const DEFAULT_MARK_LABELS: Record<Exclude<AnnotationShape["type"], "text">, string> = {
  arrow: "Flèche",
  circle: "Zone entourée",
  rect: "Zone encadrée",
};

/**
 * One text per mark, in order: a text mark's trimmed text; another mark's
 * label, else the name of its kind. Blank entries are left out.
 */
export function annotationLabels(annotations: PhotoAnnotations | null): string[] {
  if (!annotations) return [];
  return annotations.shapes
    .map((shape) => (shape.type === "text" ? (typeof shape.text === "string" ? shape.text.trim() : "") : (annotationLabel(shape) ?? DEFAULT_MARK_LABELS[shape.type] ?? "")))
    .filter((label) => label !== "");
}

// ---- Writing side: the marks as the editor builds and stores them ----

/** The colour of every mark. */
export const ANNOTATION_COLOR = "#DC2626";
/** The translucent fill of circles and frames in the editor and the burnt-in copy. */
export const ANNOTATION_AREA_FILL = "rgba(220,38,38,0.12)";
/** A drawn mark smaller than this fraction of the picture is dropped. */
export const MIN_SHAPE_SIZE = 0.01;

export type AnnotationTool = "arrow" | "circle" | "rect";

export interface AnnotationPoint {
  x: number;
  y: number;
}

/** The start of a new annotation: no mark. */
export function emptyAnnotations(): PhotoAnnotations {
  return { version: 1, shapes: [] };
}

/** The compact JSON text stored in the photo row, or null when there is no mark. */
export function serializeAnnotations(annotations: PhotoAnnotations | null): string | null {
  if (!annotations || annotations.shapes.length === 0) return null;
  return JSON.stringify({ version: 1, shapes: annotations.shapes.map(orderedShapeKeys) });
}

/** The mark with its keys in the stored order; a label that is not a non-blank text is left out. */
function orderedShapeKeys(shape: AnnotationShape): AnnotationShape {
  const label = annotationLabel(shape);
  const withLabel = <T extends object>(base: T) => (label === null ? base : { ...base, label });
  switch (shape.type) {
    case "arrow":
      return withLabel({ id: shape.id, type: shape.type, x1: shape.x1, y1: shape.y1, x2: shape.x2, y2: shape.y2 }) as ArrowShape;
    case "circle":
      return withLabel({ id: shape.id, type: shape.type, cx: shape.cx, cy: shape.cy, r: shape.r }) as CircleShape;
    case "rect":
      return withLabel({ id: shape.id, type: shape.type, x: shape.x, y: shape.y, w: shape.w, h: shape.h }) as RectShape;
    case "text":
      return { id: shape.id, type: shape.type, x: shape.x, y: shape.y, text: shape.text };
  }
}

/** The mark with the trimmed label, or without a label when the text is blank. Text marks are unchanged. */
export function withShapeLabel(shape: AnnotationShape, label: string): AnnotationShape {
  if (shape.type === "text") return shape;
  const { label: _previous, ...rest } = shape;
  const trimmed = label.trim();
  return trimmed === "" ? (rest as AnnotationShape) : ({ ...rest, label: trimmed } as AnnotationShape);
}

/**
 * The mark drawn by a drag from `press` to `current` over a picture shown at
 * width x height pixels: an arrow from the press to the pointer; a circle
 * centred on the press (r a fraction of the shorter side); a frame centred on
 * the press with the pointer at a corner, clipped to the picture.
 */
export function createShapeFromDrag(
  id: string,
  tool: AnnotationTool,
  press: AnnotationPoint,
  current: AnnotationPoint,
  width: number,
  height: number,
): AnnotationShape {
  switch (tool) {
    case "arrow":
      return { id, type: "arrow", x1: press.x, y1: press.y, x2: current.x, y2: current.y };
    case "circle": {
      const shorter = Math.min(width, height) || 1;
      const r = Math.hypot((current.x - press.x) * width, (current.y - press.y) * height) / shorter;
      return { id, type: "circle", cx: press.x, cy: press.y, r };
    }
    case "rect": {
      const halfWidth = Math.abs(current.x - press.x);
      const halfHeight = Math.abs(current.y - press.y);
      let x = press.x - halfWidth;
      let y = press.y - halfHeight;
      let w = 2 * halfWidth;
      let h = 2 * halfHeight;
      if (x < 0) {
        w += x;
        x = 0;
      }
      if (y < 0) {
        h += y;
        y = 0;
      }
      if (x + w > 1) w = 1 - x;
      if (y + h > 1) h = 1 - y;
      return { id, type: "rect", x, y, w, h };
    }
  }
}

/** How big a drawn mark is, in fractions: an arrow's length, a circle's r, a frame's larger side. */
export function shapeSize(shape: AnnotationShape): number {
  switch (shape.type) {
    case "arrow":
      return Math.hypot(shape.x2 - shape.x1, shape.y2 - shape.y1);
    case "circle":
      return shape.r;
    case "rect":
      return Math.max(shape.w, shape.h);
    case "text":
      return 0;
  }
}

const SHAPE_LIST_NAMES: Record<AnnotationShape["type"], string> = { arrow: "Flèche", circle: "Cercle", rect: "Cadre", text: "Texte" };

/** The name of a mark in the editor's list, `place` counted from 1. */
export function shapeListLabel(shape: AnnotationShape, place: number): string {
  const own = shape.type === "text" ? (typeof shape.text === "string" ? shape.text.trim() : "") : (annotationLabel(shape) ?? "");
  return own !== "" ? own : `${SHAPE_LIST_NAMES[shape.type]} ${place}`;
}

/**
 * The three corners of an arrow's filled head at (x2, y2), `length` long
 * along the arrow and 1.1 x `length` wide; ends that coincide count as a
 * length of 1.
 */
export function arrowHeadCorners(x1: number, y1: number, x2: number, y2: number, length: number): Array<[number, number]> {
  const distance = Math.hypot(x2 - x1, y2 - y1) || 1;
  const ux = (x2 - x1) / distance;
  const uy = (y2 - y1) / distance;
  const bx = x2 - length * ux;
  const by = y2 - length * uy;
  const half = 0.55 * length;
  return [
    [x2, y2],
    [bx - uy * half, by + ux * half],
    [bx + uy * half, by - ux * half],
  ];
}

/** Pixel gap between a label and its mark, and the nearest a label comes to the top edge. */
const LABEL_GAP_PX = 8;
const LABEL_MIN_Y_PX = 12;

/** Where the label of a mark starts, in pixels of a picture of width x height. */
export function labelAnchorPx(shape: AnnotationShape, width: number, height: number): AnnotationPoint {
  const above = (y: number) => Math.max(LABEL_MIN_Y_PX, y - LABEL_GAP_PX);
  switch (shape.type) {
    case "arrow":
      return { x: shape.x2 * width, y: above(shape.y2 * height) };
    case "circle":
      return { x: shape.cx * width, y: above(shape.cy * height - shape.r * Math.min(width, height)) };
    case "rect":
      return { x: shape.x * width, y: above(shape.y * height) };
    case "text":
      return { x: shape.x * width, y: shape.y * height };
  }
}
