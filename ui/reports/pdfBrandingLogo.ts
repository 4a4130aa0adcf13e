// The logo printed at the top of every PDF report: a copy of the picked
// image kept in the account folder under settings/branding/.

import { copyIntoAccountFolder, deleteAccountFileQuietly } from "../data/account/accountFiles";
import { open } from "../platform/dialog";

const IMAGE_FILTER = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] };

/** Copies the image into settings/branding/ as "pdf-header-logo-<uuid><ext>"; gives the new absolute path. */
export async function copyPdfHeaderLogo(sourcePath: string): Promise<string> {
  return (await copyIntoAccountFolder(sourcePath, "settings/branding/", "pdf-header-logo-")).localUri;
}

/** Removes a logo file of the account folder; an empty path or one elsewhere is left alone, failures ignored. */
export function deletePdfHeaderLogoFile(path: string | null | undefined): Promise<void> {
  return deleteAccountFileQuietly(path);
}

/**
 * Asks for one image and copies it as a new logo file; null when the dialog
 * is cancelled. The previous logo (`_previousPath`) is left in place: the
 * caller removes it once the new path is stored, so that a failed save
 * still has its logo file.
 */
export async function pickPdfHeaderLogo(_previousPath?: string | null): Promise<string | null> {
  const chosen = await open({ title: "Choisir un logo", multiple: false, directory: false, filters: [IMAGE_FILTER] });
  if (chosen === null) return null;
  return copyPdfHeaderLogo(chosen);
}
