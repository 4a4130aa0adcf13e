// The logo printed at the top of every PDF report: a copy of the picked
// image kept in the account folder under settings/branding/.

import { copyExtension, removeAccountFiles } from "../data/account/accountFiles";
import { accountAbsolutePath } from "../data/account/accountPaths";
import { copyFile, makeDirectory } from "../data/account/fileOps";
import { newId } from "../data/db/ids";
import { open } from "../platform/dialog";

const IMAGE_FILTER = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] };

/** Copies the image into settings/branding/ as "pdf-header-logo-<uuid><ext>"; gives the new absolute path. */
export async function copyPdfHeaderLogo(sourcePath: string): Promise<string> {
  const folder = accountAbsolutePath("settings/branding/");
  await makeDirectory(folder, { intermediates: true });
  const target = `${folder}pdf-header-logo-${await newId()}${copyExtension(sourcePath)}`;
  await copyFile({ from: sourcePath, to: target });
  return target;
}

/** Removes a logo file of the account folder; an empty path or one elsewhere is left alone, failures ignored. */
export async function deletePdfHeaderLogoFile(path: string | null | undefined): Promise<void> {
  if (!path || path.trim() === "") return;
  try {
    await removeAccountFiles([path]);
  } catch {
    // No bound account: nothing of it to remove.
  }
}

/** Copies the new logo, then removes the previous one when it differs. */
export async function replacePdfHeaderLogo(previousPath: string | null | undefined, sourcePath: string): Promise<string> {
  const copied = await copyPdfHeaderLogo(sourcePath);
  if (previousPath && previousPath !== copied) await deletePdfHeaderLogoFile(previousPath);
  return copied;
}

/** Asks for one image and makes it the logo; null when the dialog is cancelled. */
export async function pickPdfHeaderLogo(previousPath: string | null | undefined): Promise<string | null> {
  const chosen = await open({ multiple: false, filters: [IMAGE_FILTER] });
  if (chosen === null) return null;
  return replacePdfHeaderLogo(previousPath, chosen);
}
