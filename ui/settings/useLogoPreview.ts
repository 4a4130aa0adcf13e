// The preview source of the header logo: a web address as it is, a file read
// into an object address that is released when the path changes or the
// section closes.

import { useEffect, useState } from "react";

import { readImageAsBlobUrl } from "../data/account/imageLoader";

const WEB_ADDRESS = /^https?:\/\//i;

export function useLogoPreview(path: string | null): string | null {
  const [source, setSource] = useState<string | null>(null);
  useEffect(() => {
    const trimmed = (path ?? "").trim();
    setSource(null);
    if (trimmed === "") return;
    if (WEB_ADDRESS.test(trimmed)) {
      setSource(trimmed);
      return;
    }
    let current = true;
    let objectUrl: string | null = null;
    readImageAsBlobUrl(trimmed).then(
      (url) => {
        if (!current) {
          URL.revokeObjectURL(url);
          return;
        }
        objectUrl = url;
        setSource(url);
      },
      () => undefined, // Missing or unreadable: no preview.
    );
    return () => {
      current = false;
      if (objectUrl !== null) URL.revokeObjectURL(objectUrl);
    };
  }, [path]);
  return source;
}
