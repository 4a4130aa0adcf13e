// Addresses through which the pages show stored pictures (photos of a
// gallery, covers): object URLs of the files' bytes, read through the
// account's picture cache.

import { useEffect, useMemo, useRef, useState } from "react";

import { readAccountImageUrl } from "../../data/account/imageCache";
import type { Photo } from "../../data/repositories/photosRepository";
import { photoDisplayPath } from "./photoImport";

/** Id and path of one picture to show. */
export interface ImageSource {
  id: string;
  path: string | null | undefined;
}

const WEB_ADDRESS = /^https?:\/\//i;

/**
 * A map id → URL of the given pictures, made for all of them at once
 * whenever a new list is given: a blank path gets none, a web address is
 * used as it is, any other path is read (a read failure gets none). The
 * previous map stays shown until the new one is ready; a load overtaken by a
 * newer one, or finishing after the caller went away, revokes its own URLs;
 * the URLs of a replaced map are revoked, and every URL still held when the
 * caller goes away.
 */
export function useImageBlobUrls(sources: readonly ImageSource[]): Record<string, string> {
  const [urls, setUrls] = useState<Record<string, string>>({});
  const shown = useRef<string[]>([]);

  useEffect(() => {
    let overtaken = false;
    const made: string[] = [];
    const load = async (source: ImageSource): Promise<[string, string] | null> => {
      const path = (source.path ?? "").trim();
      if (path === "") return null;
      if (WEB_ADDRESS.test(path)) return [source.id, path];
      try {
        const url = await readAccountImageUrl(path);
        made.push(url);
        return [source.id, url];
      } catch {
        return null;
      }
    };
    void Promise.all(sources.map(load)).then((entries) => {
      if (overtaken) {
        made.forEach((url) => URL.revokeObjectURL(url));
        return;
      }
      shown.current.forEach((url) => URL.revokeObjectURL(url));
      shown.current = made;
      setUrls(Object.fromEntries(entries.filter((entry): entry is [string, string] => entry !== null)));
    });
    return () => {
      overtaken = true;
    };
  }, [sources]);

  useEffect(
    () => () => {
      shown.current.forEach((url) => URL.revokeObjectURL(url));
      shown.current = [];
    },
    [],
  );

  return urls;
}

/** `useImageBlobUrls` of the photos, each shown from its annotated copy when it has one. */
export function usePhotoBlobUrls(photos: readonly Photo[]): Record<string, string> {
  const sources = useMemo(() => photos.map((photo) => ({ id: photo.id, path: photoDisplayPath(photo) })), [photos]);
  return useImageBlobUrls(sources);
}
