import { useEffect, useState } from "react";

import { readImageAsBlobUrl } from "../../data/account/imageLoader";

/**
 * An object URL of the image file at `path`, made again when the path
 * changes and revoked when it changes or the caller goes away; `unreadable`
 * once the file could not be read.
 */
export function useImageFileUrl(path: string): { url: string | null; unreadable: boolean } {
  const [url, setUrl] = useState<string | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  useEffect(() => {
    let alive = true;
    let made: string | null = null;
    setUrl(null);
    setUnreadable(false);
    readImageAsBlobUrl(path).then(
      (loaded) => {
        if (alive) {
          made = loaded;
          setUrl(loaded);
        } else URL.revokeObjectURL(loaded);
      },
      () => alive && setUnreadable(true),
    );
    return () => {
      alive = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [path]);
  return { url, unreadable };
}
