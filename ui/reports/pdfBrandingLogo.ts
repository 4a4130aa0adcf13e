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

/** Copies the new logo, then removes the previous one when it differs. */
export async function replacePdfHeaderLogo(previousPath: string | null | undefined, sourcePath: string): Promise<string> {
  const copied = await copyPdfHeaderLogo(sourcePath);
  if (previousPath && previousPath !== copied) await deletePdfHeaderLogoFile(previousPath);
  return copied;
}

/** Asks for one image and makes it the logo; null when the dialog is cancelled. */
export async function pickPdfHeaderLogo(previousPath: string | null | undefined): Promise<string | null> {
  const chosen = await open({ title: "Choisir un logo", multiple: false, directory: false, filters: [IMAGE_FILTER] });
  if (chosen === null) return null;
  return replacePdfHeaderLogo(previousPath, chosen);
}
