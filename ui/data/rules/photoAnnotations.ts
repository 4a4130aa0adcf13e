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
