import { describe, expect, it } from "vitest";
import { annotationSvgOverlay } from "./annotationOverlay";

describe("annotationSvgOverlay", () => {
  it("is empty without marks", () => {
    expect(annotationSvgOverlay(null)).toBe("");
    expect(annotationSvgOverlay({ version: 1, shapes: [] })).toBe("");
  });

  it("draws each mark in the 0..1 box with its label above it, escaped", () => {
    const svg = annotationSvgOverlay({
      version: 1,
      shapes: [
        { id: "1", type: "arrow", x1: 0, y1: 0.5, x2: 1, y2: 0.5, label: "A & B" },
        { id: "2", type: "circle", cx: 0.5, cy: 0.02, r: 0.1, label: "  " },
        { id: "3", type: "rect", x: 0.1, y: 0, w: 0.2, h: 0.3, label: "<b>haut</b>" },
        { id: "4", type: "text", x: 0.2, y: 0.8, text: ' "ici" ' },
      ],
    });
    const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
    const root = doc.documentElement;
    expect(root.getAttribute("viewBox")).toBe("0 0 1 1");
    expect(root.getAttribute("preserveAspectRatio")).toBe("none");
    expect(root.getAttribute("style")).toBe("position:absolute;inset:0;width:100%;height:100%;pointer-events:none;");
    // Head corners: the tip, then 0.025 back with a half-width of 0.55 x 0.025.
    expect(doc.querySelector("polygon")!.getAttribute("points")).toBe("1,0.5 0.975,0.51375 0.975,0.48625");
    const texts = [...doc.querySelectorAll("text")].map((t) => [t.getAttribute("x"), t.getAttribute("y"), t.textContent]);
    // The blank label gives no text; the frame touching the top edge has its label at 0.03.
    expect(texts).toEqual([
      ["1", "0.48", "A & B"],
      ["0.1", "0.03", "<b>haut</b>"],
      ["0.2", "0.8", '"ici"'],
    ]);
    expect(svg).toContain("A &amp; B");
    expect(doc.querySelector("circle")!.getAttribute("fill")).toBe("rgba(220,38,38,0.08)");
  });

  it("treats a label that is not text as absent", () => {
    const svg = annotationSvgOverlay({ version: 1, shapes: [{ id: "1", type: "rect", x: 0, y: 0.5, w: 0.1, h: 0.1, label: 12 as unknown as string }] });
    expect(svg).not.toContain("<text");
  });
});
