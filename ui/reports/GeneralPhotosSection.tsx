import type { Photo } from "../data/repositories/photosRepository";
import { ManagedPhotoGallery } from "../meetings/photos/ManagedPhotoGallery";
import { importMeetingGeneralPhotos, pickImageFiles } from "../meetings/photos/photoImport";
import type { StorageQuota } from "../meetings/photos/photoQuota";

export interface GeneralPhotosSectionProps {
  projectId: string;
  meetingId: string;
  photos: readonly Photo[];
  /** The panel reads the photos again. */
  onChanged(): Promise<void>;
  storageQuota?: StorageQuota | null;
}

/** "Photos de fin de CR": the meeting's photos printed after the observations. */
export function GeneralPhotosSection({ projectId, meetingId, photos, onChanged, storageQuota }: GeneralPhotosSectionProps) {
  return (
    <section className="cv-panel-section" aria-labelledby={`${meetingId}-general-photos`}>
      <h3 id={`${meetingId}-general-photos`} className="cv-subsection-title">
        Photos de fin de CR
      </h3>
      <ManagedPhotoGallery
        photos={photos}
        dropHint="Glissez-déposez des photos de fin de compte rendu"
        emptyLabel="Aucune photo de fin de CR."
        onPhotosChanged={onChanged}
        onImportPaths={async (paths) => {
          await importMeetingGeneralPhotos(projectId, meetingId, paths);
        }}
        onPickPaths={() => pickImageFiles(true)}
        pickLabel="Importer des photos"
        storageQuota={storageQuota}
      />
    </section>
  );
}
