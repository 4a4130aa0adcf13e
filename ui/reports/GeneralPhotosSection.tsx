import { useMemo, useState } from "react";

import type { Photo } from "../data/repositories/photosRepository";
import { importMeetingGeneralPhotos, photoDisplayPath, pickImageFiles } from "../meetings/photos/photoImport";
import { useImageBlobUrls } from "../meetings/photos/usePhotoBlobUrls";
import { panelErrorText } from "./useMeetingReportPanel";

export interface GeneralPhotosSectionProps {
  projectId: string;
  meetingId: string;
  photos: readonly Photo[];
  /** Called after an import, so that the panel reads the photos again. */
  onChanged(): Promise<void>;
}

/** "Photos de fin de CR": the meeting's photos printed after the observations, and their import. */
export function GeneralPhotosSection({ projectId, meetingId, photos, onChanged }: GeneralPhotosSectionProps) {
  const [importing, setImporting] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const sources = useMemo(() => photos.map((photo) => ({ id: photo.id, path: photoDisplayPath(photo) })), [photos]);
  const urls = useImageBlobUrls(sources);

  const importPhotos = async () => {
    setErrorText(null);
    setImporting(true);
    try {
      const chosen = await pickImageFiles(true);
      if (chosen.length === 0) return;
      await importMeetingGeneralPhotos(projectId, meetingId, chosen);
      await onChanged();
    } catch (error) {
      setErrorText(panelErrorText(error, "Import des photos impossible."));
    } finally {
      setImporting(false);
    }
  };

  return (
    <section className="cv-panel-section" aria-labelledby={`${meetingId}-general-photos`}>
      <h3 id={`${meetingId}-general-photos`} className="cv-subsection-title">
        Photos de fin de CR
      </h3>
      <div className="cv-inline-actions">
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={importing} onClick={() => void importPhotos()}>
          {importing ? "Import…" : "Ajouter des photos"}
        </button>
      </div>
      {errorText ? (
        <p className="cv-form__error" role="alert">
          {errorText}
        </p>
      ) : null}
      {photos.length === 0 ? (
        <p className="cv-hint">Aucune photo de fin de compte rendu.</p>
      ) : (
        <ul className="cv-report-photos" aria-label="Photos de fin de CR">
          {photos.map((photo, index) => (
            <li key={photo.id}>
              {urls[photo.id] ? <img src={urls[photo.id]} alt={photo.caption?.trim() || `Photo ${index + 1}`} /> : <span className="cv-hint">{photo.fileName}</span>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
