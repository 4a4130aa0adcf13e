// The photo services, put on the page for the end-to-end suites.
import { bindAccountDb } from "../../ui/data/account/accountDb";
import { getAccountRootAbsolute } from "../../ui/data/account/accountPaths";
import { getFileOps } from "../../ui/data/account/fileOps";
import { setMutationListener } from "../../ui/data/db/mutations";
import { photosRepository } from "../../ui/data/repositories/photosRepository";
import { makeMeeting, makeObservation, makeProject } from "../../ui/data/testing/repoFixtures";
import { importDroppedImageFiles } from "../../ui/meetings/photos/photoDrop";
import { importObservationPhotos, pickImageFiles } from "../../ui/meetings/photos/photoImport";
import { cleanOrphanPhotoFiles } from "../../ui/meetings/photos/photoMaintenance";
import { canvasOfSize, canvasToJpeg, compressImageFile, compressedSize, loadImage, rotateImageFile } from "../../ui/meetings/photos/photoReencoding";
import { compressPhoto, rotatePhoto, updatePhoto } from "../../ui/meetings/photos/reportLifecycleService";
import { enqueueMutation } from "../../ui/sync/syncEngine";

/** Binds the account of `userId` and creates a project, its meeting 1 and an observation of it; gives their ids and the account folder. */
async function bindWithObservation(userId: string) {
  await bindAccountDb(userId);
  const project = await makeProject();
  const meeting = await makeMeeting(project.id, 1, "2026-03-02");
  const observation = await makeObservation(project.id, meeting.id, { rawText: "Fissure" });
  return { root: getAccountRootAbsolute(), projectId: project.id, meetingId: meeting.id, observationId: observation.id };
}

/** Queues every reported change for the synchronisation, as the program does once loaded. */
function queueChangesForSync() {
  setMutationListener((entity, entityId, operation) => void enqueueMutation(entity, entityId, operation));
}

declare global {
  interface Window {
    photoServices: unknown;
  }
}

window.photoServices = {
  bindWithObservation,
  queueChangesForSync,
  files: getFileOps(),
  photosRepository,
  importDroppedImageFiles,
  importObservationPhotos,
  pickImageFiles,
  cleanOrphanPhotoFiles,
  canvasOfSize,
  canvasToJpeg,
  compressedSize,
  compressImageFile,
  loadImage,
  rotateImageFile,
  compressPhoto,
  rotatePhoto,
  updatePhoto,
};
