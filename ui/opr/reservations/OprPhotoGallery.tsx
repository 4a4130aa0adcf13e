// The photos of one reservation: import through the image dialog with a
// usage, removal with the file, each opened in a window of its own.

import { useEffect, useRef, useState } from "react";

import { readImageAsBlobUrl } from "../../data/account/imageLoader";
import type { OprMedia, OprMediaUsage } from "../../data/repositories/opr/oprRecords";
import { oprMediaRepository } from "../../data/repositories/opr/oprRepository";
import { FormError } from "../../meetings/FormError";
import { openPath } from "../../platform/opener";
import { errorMessageOr } from "../../shell/api/apiErrors";
import { OprChoice } from "../OprFormParts";
import { useOprAction } from "../useOprAction";
import { deleteOprPhoto, pickOprPhotos } from "./oprPhotos";

export interface OprPhotoGalleryProps {
  projectId: string;
  sessionId: string;
  observationId: string;
  canEdit: boolean;
  onChanged(): Promise<void>;
}

const USAGE_CHOICES: readonly [OprMediaUsage, string][] = [
  ["before", "Avant travaux"],
  ["after", "Après travaux"],
  ["other", "Autre"],
];

const usageLabel = (usage: OprMediaUsage) => (usage === "before" ? "Avant" : usage === "after" ? "Après" : "Autre");

interface ShownPhoto {
  media: OprMedia;
  url: string | null;
}

/** Reads the photos and an image of each; a file that cannot be read leaves its photo without image. */
async function readPhotos(observationId: string): Promise<ShownPhoto[]> {
  const media = await oprMediaRepository.findByObservationId(observationId);
  return Promise.all(media.map(async (row) => ({ media: row, url: await readImageAsBlobUrl(row.localUri).catch(() => null) })));
}

/**
 * Opens the image in a new window of its own. The desktop host opens no
 * window from a page (and never lets the main view leave it): the file then
 * goes to the desktop's image viewer.
 */
function openInNewWindow(url: string, localUri: string): void {
  const opened = window.open(url, "_blank");
  if (opened) {
    opened.opener = null;
    return;
  }
  openPath(localUri).catch(() => undefined);
}

export function OprPhotoGallery({ projectId, sessionId, observationId, canEdit, onChanged }: OprPhotoGalleryProps) {
  const [photos, setPhotos] = useState<ShownPhoto[] | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [usage, setUsage] = useState<OprMediaUsage>("before");
  const action = useOprAction();
  const shownUrls = useRef<string[]>([]);
  const latestRead = useRef(0);

  const release = () => {
    shownUrls.current.forEach((url) => URL.revokeObjectURL(url));
    shownUrls.current = [];
  };
  const reload = async () => {
    const ticket = ++latestRead.current;
    try {
      const read = await readPhotos(observationId);
      const urls = read.map((p) => p.url).filter((url): url is string => url !== null);
      if (ticket !== latestRead.current) {
        urls.forEach((url) => URL.revokeObjectURL(url));
        return;
      }
      release();
      shownUrls.current = urls;
      setPhotos(read);
      setReadError(null);
    } catch (error) {
      if (ticket === latestRead.current) setReadError(errorMessageOr(error, "Chargement des photos impossible."));
    }
  };

  useEffect(() => {
    void reload();
    // Read again only when the reservation changes.
  }, [observationId]);
  useEffect(
    () => () => {
      latestRead.current++;
      release();
    },
    [],
  );

  const importPhotos = () =>
    action.run(async () => {
      await pickOprPhotos({ projectId, sessionId, observationId, usage });
      await reload();
      await onChanged();
    }, "Import impossible.");
  const remove = (media: OprMedia) => {
    if (action.busy) return;
    if (!window.confirm("Supprimer cette photo OPR et son fichier local ?")) return;
    void action.run(async () => {
      await deleteOprPhoto(media);
      await reload();
      await onChanged();
    }, "Suppression impossible.");
  };

  const count = photos?.length ?? 0;
  return (
    <div className="cv-opr-photos" aria-label="Photos de la réserve" role="group">
      <div className="cv-toolbar cv-toolbar--wrap">
        {canEdit ? (
          <>
            <OprChoice label="Usage" value={usage} options={USAGE_CHOICES} onChange={(value) => setUsage(value as OprMediaUsage)} />
            <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={action.busy} onClick={() => void importPhotos()}>
              {action.busy ? "Traitement…" : "Importer des photos"}
            </button>
          </>
        ) : null}
        <span className="cv-chip cv-chip--sm">{`${count} photo(s)`}</span>
      </div>
      <FormError message={action.error ?? readError} />
      {photos === null && readError === null ? <p className="cv-hint">Chargement des photos…</p> : null}
      {photos !== null && photos.length === 0 ? <p className="cv-hint">Aucune photo pour cette réserve.</p> : null}
      {photos !== null && photos.length > 0 ? (
        <ul className="cv-photo-grid">
          {photos.map(({ media, url }) => (
            <li key={media.id} className="cv-photo-card">
              <div className="cv-photo-card__media">
                {url ? (
                  <button type="button" className="cv-opr-photo-preview" onClick={() => openInNewWindow(url, media.localUri)}>
                    <img src={url} alt={media.caption?.trim() || media.fileName} />
                  </button>
                ) : (
                  <div className="cv-opr-photo-missing">Fichier absent</div>
                )}
              </div>
              <span className="cv-hint">{usageLabel(media.usage)}</span>
              {canEdit ? (
                <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" disabled={action.busy} onClick={() => remove(media)}>
                  Supprimer
                </button>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
