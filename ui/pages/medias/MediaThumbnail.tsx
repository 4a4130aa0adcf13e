import { useEffect, useRef, useState } from "react";

import { readImageAsBlobUrl } from "../../data/account/imageLoader";
import { MEDIA_KIND_LABELS, type MediaLibraryItem, type MediaLibraryKind } from "../../sync/mediaLibrary";

const BADGE_TEXT: Record<MediaLibraryKind, string> = { photo: "IMG", cover: "COV", "report-pdf": "PDF", "report-docx": "DOC", "settings-logo": "LOG" };

const isImageKind = (kind: MediaLibraryKind) => kind === "photo" || kind === "cover" || kind === "settings-logo";

/**
 * The picture of an image row whose file is present, read once it comes into
 * view; a badge of the kind meanwhile, when it cannot be read and for the
 * other rows. The object URL is released when the row goes or its path changes.
 */
export function MediaThumbnail({ row }: { row: MediaLibraryItem }) {
  const wantsImage = isImageKind(row.kind) && row.localPresent && row.localUri !== null;
  const box = useRef<HTMLDivElement>(null);
  const [visible, setVisible] = useState(false);
  const [url, setUrl] = useState<string | null>(null);

  useEffect(() => {
    if (!wantsImage || visible) return;
    const element = box.current;
    if (!element || typeof IntersectionObserver === "undefined") {
      setVisible(true);
      return;
    }
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setVisible(true);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [wantsImage, visible]);

  useEffect(() => {
    if (!wantsImage || !visible || row.localUri === null) return;
    let current = true;
    let made: string | null = null;
    readImageAsBlobUrl(row.localUri)
      .then((objectUrl) => {
        if (current) setUrl((made = objectUrl));
        else URL.revokeObjectURL(objectUrl);
      })
      .catch(() => undefined);
    return () => {
      current = false;
      setUrl(null);
      if (made) URL.revokeObjectURL(made);
    };
  }, [wantsImage, visible, row.localUri]);

  const kindLabel = MEDIA_KIND_LABELS[row.kind];
  if (url) {
    return (
      <div ref={box} className="cv-media-thumb" title={kindLabel}>
        <img className="cv-media-thumb__img" src={url} alt="" />
      </div>
    );
  }
  const classes = ["cv-media-thumb", "cv-media-thumb--badge", `cv-media-thumb--${row.kind}`, wantsImage ? "cv-media-thumb--loading" : ""].filter(Boolean).join(" ");
  return (
    <div ref={box} className={classes} title={kindLabel} role="img" aria-label={kindLabel}>
      <span className="cv-media-thumb__label" aria-hidden="true">
        {BADGE_TEXT[row.kind]}
      </span>
    </div>
  );
}
