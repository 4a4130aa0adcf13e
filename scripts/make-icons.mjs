// Draws the program's icons from config/icons/icon.svg: the PNG sizes of the
// configuration, the pages' brand mark (ui/public/favicon.png) and the
// window's built-in 32 x 32 RGBA icon (config/default_icon.cpp). Run it after
// changing the drawing and commit what it writes; the build does not need it.
// usage: node scripts/make-icons.mjs   (needs rsvg-convert: librsvg2-bin)
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { decodeRgba } from "./png-rgba.mjs";

const drawing = "config/icons/icon.svg";
const outputs = [
  [32, "config/icons/32x32.png"],
  [128, "config/icons/128x128.png"],
  [256, "config/icons/128x128@2x.png"],
  [1024, "ui/public/favicon.png"],
];
for (const [size, file] of outputs) {
  execFileSync("rsvg-convert", ["--width", String(size), "--height", String(size), "--output", file, drawing]);
}

const { width, height, pixels } = decodeRgba(readFileSync("config/icons/32x32.png"));
if (width !== 32 || height !== 32) throw new Error("the 32 x 32 icon has another size");
const rows = [];
for (let i = 0; i < pixels.length; i += 16) {
  rows.push("    " + [...pixels.subarray(i, i + 16)].map((b) => `0x${b.toString(16).padStart(2, "0")},`).join(" "));
}
writeFileSync(
  "config/default_icon.cpp",
  `// The default window icon, 32 x 32 RGBA, drawn from config/icons/icon.svg by
// scripts/make-icons.mjs; do not edit.
#include "config/app_config.h"

namespace corvalinde::config {

const std::array<uint8_t, 4096> kDefaultIconRgba{{
${rows.join("\n")}
}};

}  // namespace corvalinde::config
`,
);
