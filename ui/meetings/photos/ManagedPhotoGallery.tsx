import { lazy, Suspense, useEffect, useState } from "react";

import { PHOTO_DISPLAY_SIZE_OPTIONS_WITH_AUTO, type Photo, type PhotoDisplaySize } from "../../data/repositories/photosRepository";
import { FormError } from "../FormError";
import { cleanOrphanPhotoFiles, findMissingPhotoIds, purgeMissingPhotos } from "./photoMaintenance";
import { failureText, keepFocus, usePhotoDropZone } from "./photoDropZone";
import { photoQuotaRefusal, storageQuotaLine, type StorageQuota } from "./photoQuota";
import { compressPhoto, movePhoto, rotatePhoto, setPhotoCaption, setPhotoDisplaySize, setPhotoIncluded, softDeletePhoto, updatePhoto } from "./reportLifecycleService";
import { usePhotoBlobUrls } from "./usePhotoBlobUrls";

// The editor (its drawing and the burnt-in copy) loads the first time a photo is annotated.
const PhotoAnnotationEditor = lazy(() => import("./PhotoAnnotationEditor").then((module) => ({ default: module.PhotoAnnotationEditor })));

export interface ManagedPhotoGalleryProps {
  /** Shown in this order (the hosts give them by creation). */
  photos: readonly Photo[];
  dropHint?: string;
  emptyLabel?: string;
  /** The host reads the photos again. */
  onPhotosChanged(): Promise<void>;
  /** Imports image files into the host's place. */
  onImportPaths(paths: string[]): Promise<void>;
  /** Opens the image dialog; no pick button without it. */
  onPickPaths?(): Promise<string[]>;
  pickLabel?: string;
  /** The project of the annotated copies; no "Annoter" without it. */
  annotationProjectId?: string;
  storageQuota?: StorageQuota | null;
}

/** The photos of an observation or of a meeting: import, caption, PDF size and inclusion, order, rotation, compression, marks, removal. */
export function ManagedPhotoGallery({
  photos,
  dropHint = "Glissez-déposez des images ici",
  emptyLabel = "Aucune photo.",
  onPhotosChanged,
  onImportPaths,
  onPickPaths,
  pickLabel = "Parcourir…",
  annotationProjectId,
  storageQuota,
}: ManagedPhotoGalleryProps) {
  const urls = usePhotoBlobUrls(photos as Photo[]);
  const [busyPhotoId, setBusyPhotoId] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);
  const [maintaining, setMaintaining] = useState(false);
  const [missingIds, setMissingIds] = useState<string[]>([]);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [infoText, setInfoText] = useState<string | null>(null);
  const [annotatedPhoto, setAnnotatedPhoto] = useState<Photo | null>(null);

  useEffect(() => {
    let latest = true;
    findMissingPhotoIds(photos).then(
      (ids) => latest && setMissingIds(ids),
      () => undefined,
    );
    return () => {
      latest = false;
    };
  }, [photos]);

  const clearTexts = () => {
    setErrorText(null);
    setInfoText(null);
  };
  const photoAction = async (photoId: string, operation: () => Promise<unknown>) => {
    setBusyPhotoId(photoId);
    clearTexts();
    try {
      await operation();
      await onPhotosChanged();
    } catch (error) {
      setErrorText(failureText(error, "Action impossible."));
    } finally {
      setBusyPhotoId(null);
    }
  };
  const importPaths = async (paths: string[]) => {
    if (paths.length === 0) return;
    const refusal = await photoQuotaRefusal(storageQuota, paths);
    if (refusal) {
      setErrorText(refusal);
      return;
    }
    setImporting(true);
    clearTexts();
    try {
      await onImportPaths(paths);
      await onPhotosChanged();
    } catch (error) {
      setErrorText(failureText(error, "Import impossible."));
    } finally {
      setImporting(false);
    }
  };
  const showImportFailure = (error: unknown) => setErrorText(failureText(error, "Import impossible."));
  const drop = usePhotoDropZone(importPaths, showImportFailure);
  const pick = async () => {
    if (!onPickPaths) return;
    let paths: string[];
    try {
      paths = await onPickPaths();
    } catch (error) {
      showImportFailure(error);
      return;
    }
    await importPaths(paths);
  };
  const maintain = async (run: () => Promise<string>) => {
    setMaintaining(true);
    clearTexts();
    try {
      setInfoText(await run());
      await onPhotosChanged();
    } catch (error) {
      setErrorText(failureText(error, "Maintenance impossible."));
    } finally {
      setMaintaining(false);
    }
  };
  const purge = () =>
    maintain(async () => {
      const count = await purgeMissingPhotos(photos);
      return count > 0 ? `${count} référence(s) manquante(s) supprimée(s).` : "Aucune référence manquante.";
    });
  const cleanOrphans = () =>
    maintain(async () => {
      const count = await cleanOrphanPhotoFiles();
      return count > 0 ? `${count} fichier(s) orphelin(s) supprimé(s).` : "Aucun fichier orphelin.";
    });

  const quotaLine = storageQuotaLine(storageQuota);
  return (
    <div className="cv-photo-gallery">
      <div className={drop.dragOver ? "cv-photo-dropzone cv-photo-dropzone--active" : "cv-photo-dropzone"} {...drop.handlers}>
        <p className="cv-photo-dropzone__hint">{importing ? "Import en cours…" : dropHint}</p>
        {onPickPaths ? (
          <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={importing} onMouseDown={keepFocus} onClick={() => void pick()}>
            {pickLabel}
          </button>
        ) : null}
        {quotaLine ? <p className="cv-photo-dropzone__meta">{quotaLine}</p> : null}
        {missingIds.length > 0 ? <p className="cv-photo-dropzone__warn">{`${missingIds.length} fichier(s) manquant(s) détecté(s).`}</p> : null}
      </div>
      <FormError message={errorText} />
      {infoText ? (
        <p className="cv-hint" role="status">
          {infoText}
        </p>
      ) : null}
      <div className="cv-photo-gallery__maintenance">
        <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" disabled={maintaining || missingIds.length === 0} onClick={() => void purge()}>
          {maintaining ? "…" : "Purger les références manquantes"}
        </button>
        <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" disabled={maintaining} onClick={() => void cleanOrphans()}>
          {maintaining ? "…" : "Nettoyer fichiers orphelins"}
        </button>
      </div>
      {photos.length === 0 ? (
        <p className="cv-hint">{emptyLabel}</p>
      ) : (
        <ul className="cv-photo-grid cv-photo-grid--managed" aria-label="Photos">
          {photos.map((photo, index) => (
            <PhotoCard
              key={photo.id}
              photo={photo}
              url={urls[photo.id]}
              first={index === 0}
              last={index === photos.length - 1}
              disabled={importing || busyPhotoId === photo.id}
              canAnnotate={Boolean(annotationProjectId)}
              onAction={(operation) => void photoAction(photo.id, operation)}
              onMove={(direction) => void photoAction(photo.id, () => movePhoto(photos, photo.id, direction))}
              onAnnotate={() => setAnnotatedPhoto(photo)}
            />
          ))}
        </ul>
      )}
      {annotatedPhoto && annotationProjectId ? (
        <Suspense fallback={null}>
          <PhotoAnnotationEditor
            open
            localUri={annotatedPhoto.localUri}
            projectId={annotationProjectId}
            photoId={annotatedPhoto.id}
            initialAnnotationsJson={annotatedPhoto.annotationsJson}
            onClose={() => setAnnotatedPhoto(null)}
            onSaved={(saved) => photoAction(annotatedPhoto.id, () => updatePhoto(annotatedPhoto.id, saved))}
          />
        </Suspense>
      ) : null}
    </div>
  );
}

interface PhotoCardProps {
  photo: Photo;
  url: string | undefined;
  first: boolean;
  last: boolean;
  disabled: boolean;
  canAnnotate: boolean;
  onAction(operation: () => Promise<unknown>): void;
  onMove(direction: "up" | "down"): void;
  onAnnotate(): void;
}

function PhotoCard({ photo, url, first, last, disabled, canAnnotate, onAction, onMove, onAnnotate }: PhotoCardProps) {
  const [caption, setCaption] = useState(photo.caption ?? "");
  const [captionOf, setCaptionOf] = useState(photo.caption);
  if (photo.caption !== captionOf) {
    setCaptionOf(photo.caption);
    setCaption(photo.caption ?? "");
  }
  const hasFile = photo.localUri.trim() !== "";
  const name = photo.caption?.trim() || photo.fileName;
  const saveCaption = () => {
    if (caption.trim() === (photo.caption ?? "").trim()) return;
    onAction(() => setPhotoCaption(photo.id, caption.trim() === "" ? null : caption));
  };
  const remove = () => {
    if (window.confirm("Supprimer cette photo ?")) onAction(() => softDeletePhoto(photo.id));
  };
  return (
    <li className="cv-photo-card" aria-label={name}>
      <div className="cv-photo-card__media">{url ? <img src={url} alt={name} /> : <div className="cv-photo-card__missing">Fichier indisponible</div>}</div>
      <input
        className="cv-photo-card__caption"
        placeholder="Légende (PDF)"
        aria-label="Légende"
        value={caption}
        disabled={disabled}
        onChange={(event) => setCaption(event.target.value)}
        onBlur={saveCaption}
        onKeyDown={(event) => {
          // Enter keeps the caption rather than submitting the form around the gallery.
          if (event.key !== "Enter") return;
          event.preventDefault();
          event.currentTarget.blur();
        }}
      />
      <PhotoSizePicker size={photo.reportDisplaySize} disabled={disabled} onPick={(size) => onAction(() => setPhotoDisplaySize(photo.id, size))} />
      <label className="cv-photo-card__include">
        <input type="checkbox" checked={photo.isIncludedInReport} disabled={disabled} onChange={(event) => onAction(() => setPhotoIncluded(photo.id, event.target.checked))} />
        Inclure au PDF
      </label>
      <div className="cv-photo-card__actions">
        <button type="button" className="cv-chip cv-chip--sm" title="Monter" aria-label="Monter" disabled={disabled || first} onClick={() => onMove("up")}>
          ↑
        </button>
        <button type="button" className="cv-chip cv-chip--sm" title="Descendre" aria-label="Descendre" disabled={disabled || last} onClick={() => onMove("down")}>
          ↓
        </button>
        <button type="button" className="cv-chip cv-chip--sm" title="Pivoter 90°" aria-label="Pivoter 90°" disabled={disabled || !hasFile} onClick={() => onAction(() => rotatePhoto(photo.id))}>
          ⟳
        </button>
        <button type="button" className="cv-chip cv-chip--sm" title="Compresser" disabled={disabled || !hasFile} onClick={() => onAction(() => compressPhoto(photo.id))}>
          Compresser
        </button>
        {canAnnotate && hasFile ? (
          <button type="button" className="cv-chip cv-chip--sm" title="Annoter" disabled={disabled} onClick={onAnnotate}>
            Annoter
          </button>
        ) : null}
        <button type="button" className="cv-chip cv-chip--sm" title="Supprimer" disabled={disabled} onClick={remove}>
          Retirer
        </button>
      </div>
    </li>
  );
}

/** "Taille PDF": Auto, Petite, Moyenne, Grande; the active chip can be clicked again. */
export function PhotoSizePicker({ size, disabled, onPick }: { size: PhotoDisplaySize | null; disabled?: boolean; onPick(size: PhotoDisplaySize | null): void }) {
  return (
    <div className="cv-photo-size-picker" role="group" aria-label="Taille PDF">
      <span className="cv-photo-size-picker__label">Taille PDF</span>
      {PHOTO_DISPLAY_SIZE_OPTIONS_WITH_AUTO.map((option) => (
        <button
          key={option.label}
          type="button"
          className={option.value === size ? "cv-chip cv-chip--sm cv-chip--active" : "cv-chip cv-chip--sm"}
          aria-pressed={option.value === size}
          disabled={disabled}
          onClick={() => onPick(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
