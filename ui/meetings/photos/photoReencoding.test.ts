import { describe, expect, it } from "vitest";

import { compressedSize, compressionQuality, quarterTurns, reencodedFileName } from "./photoReencoding";

describe("re-encoding rules", () => {
  it.each([
    [4000, 3000, 1920, 1920, 1440],
    [4001, 3001, 1920, 1920, 1440],
    [3000, 4000, 1920, 1440, 1920],
    [1000, 800, 1920, 1000, 800],
    [4000, 3000, 100, 640, 480],
    [640, 480, 100, 640, 480],
    [10000, 1, 1920, 1920, 1],
    [1, 1, 1920, 1, 1],
  ])("%i x %i with a maximum edge of %i gives %i x %i", (width, height, maxEdge, w, h) => {
    expect(compressedSize(width, height, maxEdge)).toEqual({ width: w, height: h });
  });

  it.each([
    [0.2, 0.45],
    [0.45, 0.45],
    [0.74, 0.74],
    [0.95, 0.95],
    [1, 0.95],
  ])("quality %f is used as %f", (quality, used) => {
    expect(compressionQuality(quality)).toBe(used);
  });

  it.each([
    [1, 1],
    [4, 0],
    [0, 0],
    [-1, 3],
    [6, 2],
    [-5, 3],
  ])("%i quarter turns amount to %i", (turns, amount) => {
    expect(quarterTurns(turns)).toBe(amount);
  });

  it.each([
    ["IMG_1.PNG", "IMG_1.jpg"],
    ["a.b.c", "a.b.jpg"],
    ["photo", "photo.jpg"],
    ["photo.jpg", "photo.jpg"],
    [".hidden", ".jpg"],
  ])("the file name %j becomes %j", (name, renamed) => {
    expect(reencodedFileName(name)).toBe(renamed);
  });
});
