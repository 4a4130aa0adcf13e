// Unpacks the window's larger icons from their PNG files into the program:
// each image's 8-bit RGBA pixels (rows from the top) in a file of its own,
// pulled in by the assembler (.incbin) under the symbol
// corvalinde_window_icon_<size>. Fails when a file is not a square of its size.
//
// usage: node scripts/embed-icons.mjs <output folder> <size>=<png file>...
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { decodeRgba } from "./png-rgba.mjs";

const [outDir, ...images] = process.argv.slice(2);
if (!outDir || images.length === 0) {
  console.error("usage: node scripts/embed-icons.mjs <output folder> <size>=<png file>...");
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });

const lines = ["  .section .rodata"];
for (const image of images) {
  const [size, file] = [Number(image.split("=")[0]), image.slice(image.indexOf("=") + 1)];
  const { width, height, pixels } = decodeRgba(readFileSync(file));
  if (width !== size || height !== size) throw new Error(`${file} is ${width} x ${height}, not ${size} x ${size}`);
  const rgbaPath = join(outDir, `window_icon_${size}.rgba`);
  writeFileSync(rgbaPath, pixels);
  lines.push(
    "  .balign 16",
    `  .global corvalinde_window_icon_${size}`,
    `corvalinde_window_icon_${size}:`,
    `  .incbin ${JSON.stringify(rgbaPath)}`,
  );
}
lines.push('  .section .note.GNU-stack,"",@progbits', "");
writeFileSync(join(outDir, "window_icons.S"), lines.join("\n"));
