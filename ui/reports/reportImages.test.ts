import { randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { bytesToBase64, reportImageMimeType, reportImageType } from "./reportImages";

describe("embedded image types", () => {
  it.each([
    ["/a/photo.PNG", "image/png", "png"],
    ["/a/photo.webp?v=2", "image/webp", "jpg"],
    ["/a/photo.heic", "image/heic", "jpg"],
    ["/a/photo.gif", "image/jpeg", "gif"],
    ["/a/photo.bmp", "image/jpeg", "bmp"],
    ["/a.png/photo", "image/jpeg", "jpg"],
    ["/a/photo.jpeg", "image/jpeg", "jpg"],
  ])("%s: %s, %s", (path, mime, type) => {
    expect([reportImageMimeType(path), reportImageType(path)]).toEqual([mime, type]);
  });

  it("writes standard base64 of any length, across chunk boundaries", () => {
    for (const length of [0, 1, 2, 3, 0x8000 - 1, 0x8000, 0x8000 * 3 + 7]) {
      const bytes = new Uint8Array(randomBytes(length));
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    }
  });
});
