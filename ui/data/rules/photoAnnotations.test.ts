import { describe, expect, it } from "vitest";
import { annotationLabels, parseAnnotations } from "./photoAnnotations";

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
