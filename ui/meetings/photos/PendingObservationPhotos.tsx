import { useState } from "react";

import { FormError } from "../FormError";
import { failureText, keepFocus, usePhotoDropZone } from "./photoDropZone";
import { photoQuotaRefusal, storageQuotaLine, type StorageQuota } from "./photoQuota";
import { useImageFileUrl } from "./useImageFileUrl";

export interface PendingObservationPhotosProps {
  /** The image paths waiting for the observation to be saved. */
  paths: readonly string[];
  onPathsChange(paths: string[]): void;
  onPickPaths?(): Promise<string[]>;
  pickLabel?: string;
  storageQuota?: StorageQuota | null;
}

/** The photos chosen for an observation that is not saved yet; they are imported when it is. */
export function PendingObservationPhotos({ paths, onPathsChange, onPickPaths, pickLabel = "Parcourir…", storageQuota }: PendingObservationPhotosProps) {
  const [picking, setPicking] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);

  const addPaths = async (added: string[]) => {
    const fresh = added.filter((path, index) => !paths.includes(path) && added.indexOf(path) === index);
    if (fresh.length === 0) return;
    const refusal = await photoQuotaRefusal(storageQuota, fresh);
    if (refusal) {
      setErrorText(refusal);
      return;
    }
    onPathsChange([...paths, ...fresh]);
  };
  const showFailure = (error: unknown) => setErrorText(failureText(error, "Import impossible."));
  const drop = usePhotoDropZone(addPaths, showFailure);
  const pick = async () => {
    if (!onPickPaths) return;
    setPicking(true);
    setErrorText(null);
    try {
      await addPaths(await onPickPaths());
    } catch (error) {
      showFailure(error);
    } finally {
      setPicking(false);
    }
  };

  const quotaLine = storageQuotaLine(storageQuota);
  return (
    <div className="cv-pending-observation-photos">
      <div className={drop.dragOver ? "cv-photo-dropzone cv-photo-dropzone--active" : "cv-photo-dropzone"} {...drop.handlers}>
        <p className="cv-photo-dropzone__hint">Glissez-déposez des photos — elles seront jointes à l'enregistrement de l'observation.</p>
        {onPickPaths ? (
          <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={picking} onMouseDown={keepFocus} onClick={() => void pick()}>
            {picking ? "Import…" : pickLabel}
          </button>
        ) : null}
        {quotaLine ? <p className="cv-photo-dropzone__meta">{quotaLine}</p> : null}
      </div>
      <FormError message={errorText} />
      {paths.length === 0 ? (
        <p className="cv-hint">Aucune photo prête à joindre.</p>
      ) : (
        <ul className="cv-photo-grid" aria-label="Photos à joindre">
          {paths.map((path, index) => (
            <PendingPhotoThumb key={`${index}:${path}`} path={path} onRemove={() => onPathsChange(paths.filter((_, place) => place !== index))} />
          ))}
        </ul>
      )}
    </div>
  );
}

/** One waiting image and its "Retirer" button; the file itself is left alone. */
export function PendingPhotoThumb({ path, onRemove }: { path: string; onRemove(): void }) {
  const { url, unreadable } = useImageFileUrl(path);
  const name = path.split(/[/\\]/).pop() ?? path;
  return (
    <li className="cv-photo-thumb">
      {url ? <img src={url} alt={name} /> : unreadable ? <div className="cv-photo-card__missing">Aperçu indisponible</div> : null}
      <div className="cv-photo-thumb__actions">
        <button type="button" className="cv-chip cv-chip--sm" aria-label={`Retirer ${name}`} onClick={onRemove}>
          Retirer
        </button>
      </div>
    </li>
  );
}
