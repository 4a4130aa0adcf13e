// The data of the media library page: the rows and volumes, the transfer
// counters and the cloud storage figures, each read when it can change.

import { useCallback, useEffect, useRef, useState } from "react";

import { mediaSyncStateRepository, type MediaSyncDiagnostics } from "../../data/sync/mediaSyncStateRepository";
import { usageApi } from "../../shell/api/usageApi";
import { buildMediaLibrary, type MediaLibrary } from "../../sync/mediaLibrary";
import { useSync } from "../../sync/SyncProvider";

export interface CloudStorageFigures {
  usedMb: number | null;
  quotaMb: number | null;
}

export interface MediaLibraryData {
  library: MediaLibrary | null;
  counters: MediaSyncDiagnostics | null;
  storage: CloudStorageFigures;
  loading: boolean;
  loadError: string | null;
  /** Reads the rows and counters again; resolves once they are shown. */
  reload(): Promise<void>;
}

const UNKNOWN_STORAGE: CloudStorageFigures = { usedMb: null, quotaMb: null };

const finiteOrNull = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

/**
 * Resolves once the page has had a frame to draw what was just set (or after
 * a moment when no frame comes, the window being hidden): the request that
 * follows takes the main thread long enough to hold the drawing back.
 */
function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 50);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(resolve, 0);
    });
  });
}

const readCounters = () => mediaSyncStateRepository.diagnostics().catch(() => null);

export function useMediaLibrary(userId: string | number | null, organizationId: string | number | null): MediaLibraryData {
  const { snapshot, syncing, fileTransfer } = useSync();
  const [library, setLibrary] = useState<MediaLibrary | null>(null);
  const [counters, setCounters] = useState<MediaSyncDiagnostics | null>(null);
  const [fetchedStorage, setFetchedStorage] = useState<CloudStorageFigures>(UNKNOWN_STORAGE);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Only the latest read is shown: an earlier one (another user) answering late is dropped.
  const latestRead = useRef(0);
  // Whether rows are shown: a reload then keeps them and reads no first rows.
  const shown = useRef(false);
  shown.current = library !== null;

  const reload = useCallback(async () => {
    const read = ++latestRead.current;
    const isLatest = () => read === latestRead.current;
    setLoadError(null);
    try {
      // The counters once the records are read, so that their read does not wait
      // in the database queue ahead of the rows. The first rows are shown at once
      // when none are, then every row in place of them (a reload keeps the shown
      // rows until the new ones are whole).
      const counted: { counters: Promise<MediaSyncDiagnostics | null> | null } = { counters: null };
      const next = await buildMediaLibrary(userId, {
        firstRows: shown.current
          ? undefined
          : (firstRows) => {
              if (!isLatest()) return;
              setLibrary((shownLibrary) => shownLibrary ?? firstRows);
              return afterNextFrame();
            },
        rowsRead: (rowsRead) => {
          counted.counters = readCounters();
          if (!isLatest()) return;
          setLibrary((shownLibrary) => (shownLibrary && shownLibrary.rows.length === shownLibrary.rowCount ? shownLibrary : rowsRead));
          return afterNextFrame();
        },
      });
      const nextCounters = await (counted.counters ?? readCounters());
      if (!isLatest()) return;
      setLibrary(next);
      setCounters(nextCounters);
    } catch (failure) {
      if (!isLatest()) return;
      setLoadError(failure instanceof Error && failure.message ? failure.message : "Impossible de charger les médias.");
    } finally {
      if (isLatest()) setLoading(false);
    }
  }, [userId]);

  useEffect(() => {
    setLibrary(null);
    shown.current = false;
    setLoading(true);
    void reload();
  }, [reload]);

  // The counters again once the synchronisation and the transfers rest, after either
  // changed (the first run finds them read by the first load).
  const busy = syncing || fileTransfer.active;
  const firstRun = useRef(true);
  useEffect(() => {
    const first = firstRun.current;
    firstRun.current = false;
    if (busy || first) return;
    let current = true;
    void readCounters().then((next) => current && setCounters(next));
    return () => {
      current = false;
    };
  }, [busy, fileTransfer.done]);

  const cached = snapshot?.cloudStatus?.storage ?? null;
  useEffect(() => {
    if (cached || organizationId === null || organizationId === undefined || organizationId === "") return;
    let current = true;
    usageApi
      .getStorage()
      .then((answer) => current && setFetchedStorage({ usedMb: finiteOrNull(answer?.usedMb), quotaMb: finiteOrNull(answer?.quotaMb) }))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [cached === null, organizationId]);

  const storage = cached ? { usedMb: finiteOrNull(cached.usedMb), quotaMb: finiteOrNull(cached.quotaMb) } : fetchedStorage;
  return { library, counters, storage, loading, loadError, reload };
}
