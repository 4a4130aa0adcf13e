// Files in a folder of the user's own, outside the program's folder: the
// harness lets the program read them once they are picked in the dialog.

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { harness } from "../../../tests/harness/setup";

/** Writes "octets de <name>" into each named file of a fresh folder under ~/Pictures; gives their paths. */
export function userPictures(...names: string[]): string[] {
  const folder = join(harness.home, "Pictures", `${process.pid}-${Math.random().toString(36).slice(2)}`);
  mkdirSync(folder, { recursive: true });
  return names.map((name) => {
    const path = join(folder, name);
    writeFileSync(path, `octets de ${name}`);
    return path;
  });
}
