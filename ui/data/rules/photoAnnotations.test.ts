import { describe, expect, it } from "vitest";
import {
  annotationLabels,
  createShapeFromDrag,
  labelAnchorPx,
  parseAnnotations,
  serializeAnnotations,
  shapeListLabel,
  shapeSize,
  withShapeLabel,
  type AnnotationShape,
} from "./photoAnnotations";

const arrow = { id: "a", type: "arrow", x1: 0.1, y1: 0.1, x2: 0.5, y2: 0.5 };

describe("parseAnnotations", () => {
  it.each([
    [null],
    ["  "],
    ["not json"],
    ["[]"],
    [JSON.stringify({ version: 2, shapes: [arrow] })],
    [JSON.stringify({ version: "1", shapes: [arrow] })],
    [JSON.stringify({ version: 1, shapes: [] })],
    [JSON.stringify({ version: 1, shapes: {} })],
    [JSON.stringify({ version: 1, shapes: [{ ...arrow, id: " " }, { id: "c", type: "circle", cx: -0.1, cy: 0.5, r: 0.1 }, { id: "x", type: "star" }] })],
  ])("reads %j as no annotation", (text) => {
    expect(parseAnnotations(text)).toBeNull();
  });

  it("keeps the valid marks unchanged, in order, and drops the others", () => {
    const rect = { id: "r", type: "rect", x: -0.2, y: 0.1, w: 0.3, h: 0.2, label: "Fissure", extra: true };
    const text = { id: "t", type: "text", x: 0.5, y: 0.5, text: "Ici" };
    const circle = { id: "c", type: "circle", cx: 0.5, cy: 0.5, r: Number.POSITIVE_INFINITY };
    expect(parseAnnotations(JSON.stringify({ version: 1, shapes: [rect, { ...arrow, x2: "1" }, text, arrow] }))).toEqual({ version: 1, shapes: [rect, text, arrow] });
    expect(parseAnnotations(JSON.stringify({ version: 1, shapes: [circle] }).replace("null", "1e999"))).toBeNull();
  });
});

describe("annotationLabels", () => {
  it("gives each mark's text, label or kind, in order, without blank entries", () => {
    const shapes = [
      { id: "t", type: "text", x: 0, y: 0, text: "  Ici  " },
      { id: "t2", type: "text", x: 0, y: 0, text: "   " },
      { ...arrow, label: " Fissure " },
      arrow,
      { id: "c", type: "circle", cx: 0.5, cy: 0.5, r: 0.1, label: "  " },
      { id: "r", type: "rect", x: 0, y: 0, w: 0.1, h: 0.1 },
    ];
    expect(annotationLabels(parseAnnotations(JSON.stringify({ version: 1, shapes })))).toEqual(["Ici", "Fissure", "Flèche", "Zone entourée", "Zone encadrée"]);
    expect(annotationLabels(null)).toEqual([]);
  });
});

describe("serializeAnnotations", () => {
  it("writes compact JSON with the keys in their stored order, and reads back the same marks", () => {
    const shapes = [
      { label: "Fissure", y2: 0.4, x2: 0.3, y1: 0.2, x1: 0.1, type: "arrow", id: "a" },
      { id: "c", type: "circle", cx: 0.5, cy: 0.5, r: 0.2, label: "  " },
      { id: "r", type: "rect", x: 0, y: 0, w: 0.5, h: 0.5, label: 7 },
      { text: "Ici", id: "t", type: "text", x: 0.5, y: 0.5 },
    ] as unknown as AnnotationShape[];
    const text = serializeAnnotations({ version: 1, shapes });
    expect(text).toBe(
      '{"version":1,"shapes":[{"id":"a","type":"arrow","x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"label":"Fissure"},{"id":"c","type":"circle","cx":0.5,"cy":0.5,"r":0.2},{"id":"r","type":"rect","x":0,"y":0,"w":0.5,"h":0.5},{"id":"t","type":"text","x":0.5,"y":0.5,"text":"Ici"}]}',
    );
    expect(parseAnnotations(text)!.shapes.map((shape) => shape.id)).toEqual(["a", "c", "r", "t"]);
  });

  it("gives null without marks", () => {
    expect(serializeAnnotations(null)).toBeNull();
    expect(serializeAnnotations({ version: 1, shapes: [] })).toBeNull();
  });
});

describe("createShapeFromDrag", () => {
  const p = (x: number, y: number) => ({ x, y });
  it.each([
    ["an arrow runs from the press to the pointer", "arrow", p(0.1, 0.2), p(0.4, 0.6), { x1: 0.1, y1: 0.2, x2: 0.4, y2: 0.6 }, 0.5],
    ["100 px right on 800 x 400 is r = 0.25", "circle", p(0.5, 0.5), p(0.625, 0.5), { cx: 0.5, cy: 0.5, r: 0.25 }, 0.25],
    ["a frame is centred on the press", "rect", p(0.5, 0.5), p(0.6, 0.7), { x: 0.4, y: 0.3, w: 0.2, h: 0.4 }, 0.4],
    ["clipped at the left and top edges", "rect", p(0.05, 0.1), p(0.2, 0.3), { x: 0, y: 0, w: 0.2, h: 0.3 }, 0.3],
    ["clipped at the right and bottom edges", "rect", p(0.9, 0.95), p(0.7, 0.85), { x: 0.7, y: 0.85, w: 0.3, h: 0.15 }, 0.3],
  ] as const)("%s", (_name, tool, press, current, expected, size) => {
    const shape = createShapeFromDrag("id", tool, press, current, 800, 400);
    expect(shape).toMatchObject({ id: "id", type: tool });
    for (const [key, value] of Object.entries(expected)) expect((shape as unknown as Record<string, number>)[key]).toBeCloseTo(value, 9);
    expect(shapeSize(shape)).toBeCloseTo(size, 9);
  });

  it("makes a mark below 0.01 for a click or a tiny drag, whatever the tool", () => {
    for (const tool of ["arrow", "circle", "rect"] as const) {
      expect(shapeSize(createShapeFromDrag("id", tool, p(0.5, 0.5), p(0.5, 0.5), 800, 400))).toBe(0);
      expect(shapeSize(createShapeFromDrag("id", tool, p(0.5, 0.5), p(0.504, 0.5), 800, 400))).toBeLessThan(0.01);
    }
  });

  it("takes the shorter side as 1 on a picture with no size", () => {
    expect(createShapeFromDrag("id", "circle", p(0, 0), p(0.3, 0.4), 0, 0)).toMatchObject({ r: 0 });
  });
});

describe("mark names and labels", () => {
  const rect: AnnotationShape = { id: "r", type: "rect", x: 0.1, y: 0, w: 0.2, h: 0.2 };
  it.each([
    [{ ...rect, label: " Fissure " }, 2, "Fissure"],
    [rect, 2, "Cadre 2"],
    [{ id: "a", type: "arrow", x1: 0, y1: 0, x2: 1, y2: 1 }, 1, "Flèche 1"],
    [{ id: "c", type: "circle", cx: 0, cy: 0, r: 1, label: " " }, 3, "Cercle 3"],
    [{ id: "t", type: "text", x: 0, y: 0, text: " Ici " }, 4, "Ici"],
    [{ id: "t", type: "text", x: 0, y: 0, text: " " }, 4, "Texte 4"],
  ] as Array<[AnnotationShape, number, string]>)("names %j at place %i %s", (shape, place, name) => {
    expect(shapeListLabel(shape, place)).toBe(name);
  });

  it("applies a trimmed label, or removes it when blank; text marks take none", () => {
    expect(withShapeLabel(rect, "  A & B ")).toEqual({ ...rect, label: "A & B" });
    expect(withShapeLabel({ ...rect, label: "old" }, "   ")).toEqual(rect);
    const text: AnnotationShape = { id: "t", type: "text", x: 0, y: 0, text: "Ici" };
    expect(withShapeLabel(text, "x")).toBe(text);
  });

  it("places a label 8 px above its mark, never nearer than 12 px to the top", () => {
    expect(labelAnchorPx(rect, 800, 400)).toEqual({ x: 80, y: 12 });
    expect(labelAnchorPx({ id: "c", type: "circle", cx: 0.5, cy: 0.5, r: 0.25 }, 800, 400)).toEqual({ x: 400, y: 92 });
    expect(labelAnchorPx({ id: "a", type: "arrow", x1: 0, y1: 0, x2: 0.5, y2: 0.5 }, 800, 400)).toEqual({ x: 400, y: 192 });
  });
});
