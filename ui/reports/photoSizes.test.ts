import { describe, expect, it } from "vitest";
import type { PhotoDisplaySize } from "../data/repositories/photosRepository";
import { pdfImageTarget, pdfPhotoCellWidth, photosPerRow, photoSizeProfile } from "./photoSizes";

const settings = (pdfPhotosPerPage: number, pdfPhotoDisplaySize: PhotoDisplaySize = "medium") => ({ pdfPhotosPerPage, pdfPhotoDisplaySize });

describe("photo sizes of the PDF report", () => {
  it.each([
    [0, 253, 1],
    [Number.NaN, 253, 2],
    [1, 515, 1],
    [2, 253, 2],
    [3, 166, 3],
    [4, 166, 4],
    [7, 166, 4],
    [2.6, 166, 3],
  ])("%s per page: cell width %i, %i per row", (perPage, cell, perRow) => {
    expect(pdfPhotoCellWidth(settings(perPage))).toBe(cell);
    expect(photosPerRow(settings(perPage))).toBe(perRow);
  });

  it.each<[string, number, PhotoDisplaySize | null, PhotoDisplaySize, [number, number, number]]>([
    ["observation", 4, null, "medium", [415, 350, 0.68]],
    ["observation", 4, "small", "large", [415, 225, 0.68]],
    ["observation", 1, "large", "medium", [1288, 550, 0.68]],
    ["observation", 2, null, "small", [633, 225, 0.68]],
    // General photos take the settings' size, not their own.
    ["meeting", 4, "large", "medium", [415, 438, 0.7]],
    ["meeting", 3, null, "small", [415, 300, 0.7]],
    ["anything else", 1, null, "large", [1288, 650, 0.7]],
    ["cover", 4, "small", "medium", [900, 650, 0.72]],
    ["logo", 4, null, "medium", [400, 200, 0.78]],
  ])("%s, %i per page, photo %s, default %s -> %j", (kind, perPage, photoSize, defaultSize, [maxWidth, maxHeight, quality]) => {
    expect(pdfImageTarget(kind, settings(perPage, defaultSize), photoSize)).toEqual({ maxWidth, maxHeight, quality });
  });

  it("takes a photo's own size before the settings' one", () => {
    expect(photoSizeProfile("large", settings(4, "small")).pdfGeneralHeightPx).toBe(260);
    expect(photoSizeProfile(null, settings(4, "small")).pdfObservationMaxHeightPx).toBe(90);
  });
});
