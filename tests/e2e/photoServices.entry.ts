// The photo services, put on the page for the end-to-end suites.
import { bindAccountDb } from "../../ui/data/account/accountDb";
import { getAccountRootAbsolute } from "../../ui/data/account/accountPaths";
import { getFileOps } from "../../ui/data/account/fileOps";
import { meetingsRepository } from "../../ui/data/repositories/meetingsRepository";
import { observationsRepository } from "../../ui/data/repositories/observationsRepository";
import { photosRepository } from "../../ui/data/repositories/photosRepository";
import { projectsRepository } from "../../ui/data/repositories/projectsRepository";
import { importDroppedImageFiles } from "../../ui/meetings/photos/photoDrop";
import { importObservationPhotos, pickImageFiles } from "../../ui/meetings/photos/photoImport";
import { cleanOrphanPhotoFiles } from "../../ui/meetings/photos/photoMaintenance";
import { canvasToJpeg, compressImageFile, loadImage, rotateImageFile } from "../../ui/meetings/photos/photoReencoding";
import { compressPhoto, rotatePhoto, updatePhoto } from "../../ui/meetings/photos/reportLifecycleService";

declare global {
  interface Window {
    photoServices: unknown;
  }
}

window.photoServices = {
  bindAccountDb,
  getAccountRootAbsolute,
  files: getFileOps(),
  meetingsRepository,
  observationsRepository,
  photosRepository,
  projectsRepository,
  importDroppedImageFiles,
  importObservationPhotos,
  pickImageFiles,
  cleanOrphanPhotoFiles,
  canvasToJpeg,
  compressImageFile,
  loadImage,
  rotateImageFile,
  compressPhoto,
  rotatePhoto,
  updatePhoto,
};
