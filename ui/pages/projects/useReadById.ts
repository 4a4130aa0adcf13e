// A record that a page reads once per route id.

import { useEffect, useState } from "react";

export interface ReadById<T> {
  /** Null when the id is missing, nothing is found or the read fails. */
  value: T | null;
  loading: boolean;
  /** Replaces what is shown (after a write of the page's own). */
  update(change: (shown: T) => T): void;
}

/** Reads `read(id)` when the id changes; an answer for an earlier id is dropped. */
export function useReadById<T>(id: string | undefined, read: (id: string) => Promise<T | null>): ReadById<T> {
  const [value, setValue] = useState<T | null>(null);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let current = true;
    setLoading(true);
    (id ? read(id) : Promise.resolve(null))
      .catch(() => null)
      .then((found) => {
        if (!current) return;
        setValue(found);
        setLoading(false);
      });
    return () => {
      current = false;
    };
    // `read` is a module function; the id alone decides when to read again.
  }, [id]);
  const update = (change: (shown: T) => T) => setValue((shown) => (shown === null ? shown : change(shown)));
  return { value, loading, update };
}
