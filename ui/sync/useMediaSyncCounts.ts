// The media counters of the synchronisation card: files waiting, deferred
// and blocked, read again whenever a synchronisation or a file transfer may
// have changed them.

import { useEffect, useState } from "react";

import { mediaSyncStateRepository, type MediaSyncDiagnostics } from "../data/sync/mediaSyncStateRepository";
import { useSync } from "./SyncProvider";

/** The counters, or null while unknown or when they cannot be read. */
export function useMediaSyncCounts(): MediaSyncDiagnostics | null {
  const { snapshot, syncing, fileTransfer } = useSync();
  const [counts, setCounts] = useState<MediaSyncDiagnostics | null>(null);
  const { active, done, total } = fileTransfer;
  useEffect(() => {
    let current = true;
    mediaSyncStateRepository
      .diagnostics()
      .then((next) => current && setCounts(next))
      .catch(() => current && setCounts(null));
    return () => {
      current = false;
    };
    // The snapshot is reloaded after every change the engine announces,
    // the end of a pull among them (it reconciles the media states).
  }, [snapshot, syncing, active, done, total]);
  return counts;
}

/** The number of files not yet in step with the cloud. */
export function incompleteMediaCount(counts: MediaSyncDiagnostics | null): number {
  return counts ? counts.pending + counts.deferred + counts.blocked : 0;
}
