// Image files dropped on the page. The web view gives a dropped file's bytes,
// never its path on disk, so each accepted file is written into
// photos/import-drop/ and its path there is imported like a picked one.

import { accountAbsolutePath } from "../../data/account/accountPaths";
import { withSharedAccountFileLock } from "../../data/account/accountFileLock";
import { getFileOps, makeDirectory } from "../../data/account/fileOps";
import { newId } from "../../data/db/ids";
import { holdPendingPhotoFiles } from "./pendingPhotoFiles";

export const DROP_IMAGE_MIME_TYPES = ["image/jpeg", "image/png", "image/webp", "image/gif", "image/bmp"] as const;

const DROP_IMAGE_NAME = /\.(jpe?g|png|webp|gif|bmp)$/i;

/** True for a dropped file with an image type of the list, or a name ending in an image extension. */
export function isAcceptedImageDrop(file: { type: string; name: string }): boolean {
  return (DROP_IMAGE_MIME_TYPES as readonly string[]).includes(file.type) || DROP_IMAGE_NAME.test(file.name);
}

/** The extension of a dropped file written from its bytes, by its type only (".jpg" for any other). */
export function imageExtensionForMime(type: string): string {
  switch (type) {
    case "image/png":
      return ".png";
    case "image/webp":
      return ".webp";
    case "image/gif":
      return ".gif";
    case "image/bmp":
      return ".bmp";
    default:
      return ".jpg";
  }
}

/** Dropped files written at once: their bytes cross to the host side by side, each held in memory meanwhile. */
const DROP_WRITES_AT_ONCE = 8;

/**
 * Writes each accepted file of the drop to photos/import-drop/<uuid><ext>
 * (the folder made first), several at once, and gives those paths in the
 * drop's order; other files are ignored. The written files are held for the
 * clean-up until they are imported or released. Fails with the file
 * system's error of the first file that could not be written, once the
 * writes under way have ended; no file after their group is written.
 */
export async function importDroppedImageFiles(files: Iterable<File> | ArrayLike<File>): Promise<string[]> {
  const accepted = Array.from(files).filter(isAcceptedImageDrop);
  if (accepted.length === 0) return [];
  return withSharedAccountFileLock(async () => {
    const folder = accountAbsolutePath("photos/import-drop/");
    await makeDirectory(folder, { intermediates: true });
    const paths: string[] = [];
    for (let from = 0; from < accepted.length; from += DROP_WRITES_AT_ONCE) {
      const outcomes = await Promise.allSettled(
        accepted.slice(from, from + DROP_WRITES_AT_ONCE).map(async (file) => {
          const path = `${folder}${await newId()}${imageExtensionForMime(file.type)}`;
          await getFileOps().writeFile(path, new Uint8Array(await file.arrayBuffer()));
          holdPendingPhotoFiles([path]);
          return path;
        }),
      );
      for (const outcome of outcomes) {
        if (outcome.status === "rejected") throw outcome.reason;
        paths.push(outcome.value);
      }
    }
    return paths;
  });
}
