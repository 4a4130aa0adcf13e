// Files written into the account's photos folder that no row names yet but
// that are still wanted: the drops of an observation whose form is not saved
// yet, a project cover copied for a form that stores it afterwards. The
// orphan clean-up spares them. A file stays held until it is released (once
// imported, or when its form is given up) or the program ends; a file held
// for nothing is only kept until a later clean-up.

import { normalizePath } from "../../data/account/fileOps";

const held = new Set<string>();

function key(path: string): string {
  return normalizePath(path).toLowerCase();
}

export function holdPendingPhotoFiles(paths: readonly string[]): void {
  for (const path of paths) held.add(key(path));
}

export function releasePendingPhotoFiles(paths: readonly string[]): void {
  for (const path of paths) held.delete(key(path));
}

/** True while the file at this absolute path is held. */
export function isPendingPhotoFile(path: string): boolean {
  return held.has(key(path));
}
