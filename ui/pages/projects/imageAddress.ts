// Stored picture paths turned into addresses an <img> can show, and the hook
// that keeps one such address for a path.

import { useEffect, useState } from "react";

import { readImageAsBlobUrl } from "../../data/account/imageLoader";

/** True for an address the view loads itself (http or https, any case). */
function isWebAddress(path: string): boolean {
  return /^https?:\/\//i.test(path);
}

/**
 * The address to show the picture at `path` from: none for a blank path, a
 * web address unchanged, else an object URL of the file's bytes (revoke it
 * with `releaseImageAddress`); none when the file cannot be read.
 */
export async function loadImageAddress(path: string | null | undefined): Promise<string | null> {
  const text = path?.trim() ?? "";
  if (text === "") return null;
  if (isWebAddress(text)) return text;
  try {
    return await readImageAsBlobUrl(text);
  } catch {
    return null;
  }
}

/** Revokes an address made by `loadImageAddress` when it is an object URL. */
export function releaseImageAddress(address: string | null): void {
  if (address?.startsWith("blob:")) URL.revokeObjectURL(address);
}

/**
 * The address of the picture at `path`, null while it loads and when there
 * is none; a result for a path that has changed meanwhile is dropped, and
 * the object URL is revoked when the path changes or the component goes.
 */
export function useImageAddress(path: string | null | undefined): string | null {
  const [address, setAddress] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    let made: string | null = null;
    setAddress(null);
    void loadImageAddress(path).then((loaded) => {
      if (!current) return releaseImageAddress(loaded);
      made = loaded;
      setAddress(loaded);
    });
    return () => {
      current = false;
      releaseImageAddress(made);
    };
  }, [path]);
  return address;
}
