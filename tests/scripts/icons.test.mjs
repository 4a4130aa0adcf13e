// The program's icons: each PNG of the configuration and the pages' brand
// mark at its size, an 8-bit RGBA PNG, drawn (transparent rounded corners,
// the program's navy, white and orange), and the window's built-in 32 x 32
// RGBA the same pixels as the 32 x 32 PNG.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

import { decodeRgba } from "../../scripts/png-rgba.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const NAVY = "0b3456ff";
const WHITE = "ffffffff";
const ORANGE = "ff8a00ff";

const colours = ({ pixels }) => {
  const seen = new Map();
  for (let i = 0; i < pixels.length; i += 4) {
    const key = pixels.subarray(i, i + 4).toString("hex");
    seen.set(key, (seen.get(key) ?? 0) + 1);
  }
  return seen;
};

/** The header of a PNG as it declares itself: size, bit depth and colour type. */
const pngHeader = (png) => {
  assert.ok(png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), "a PNG signature");
  assert.equal(png.toString("latin1", 12, 16), "IHDR");
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20), bitDepth: png[24], colourType: png[25] };
};

test("every icon file is an 8-bit RGBA drawing at its listed size, not a flat square", () => {
  const files = [
    ["config/icons/32x32.png", 32],
    ["config/icons/128x128.png", 128],
    ["config/icons/128x128@2x.png", 256],
    // The page icon, the sign-in's brand mark and the sidebar logo.
    ["ui/public/favicon.png", 1024],
  ];
  for (const [file, size] of files) {
    const png = readFileSync(join(root, file));
    // Colour type 6 is RGBA.
    assert.deepEqual(pngHeader(png), { width: size, height: size, bitDepth: 8, colourType: 6 }, file);
    const image = decodeRgba(png);
    const seen = colours(image);
    for (const colour of [NAVY, WHITE, ORANGE]) {
      // Each colour fills a visible share of the picture, not a stray pixel.
      assert.ok((seen.get(colour) ?? 0) >= (size * size) / 100, `${file}: ${colour}`);
    }
    assert.equal(image.pixels[3], 0, `${file}: the top left corner is rounded off`);
  }
});

test("the window's built-in icon holds the pixels of the 32 x 32 file", () => {
  const source = readFileSync(join(root, "config/default_icon.cpp"), "utf8");
  const bytes = Buffer.from([...source.matchAll(/0x([0-9a-f]{2})/g)].map((m) => parseInt(m[1], 16)));
  assert.equal(bytes.length, 4096);
  assert.ok(bytes.equals(decodeRgba(readFileSync(join(root, "config/icons/32x32.png"))).pixels));
});
