// Change notices of the synchronisation, as the data store's hooks receive
// them. The synchronisation publishes here (it owns the throttling); pages
// and hooks subscribe.

export interface SyncChange {
  dataChanged?: boolean;
}

export type SyncChangeListener = (change: SyncChange) => void;

const listeners = new Set<SyncChangeListener>();

/** Adds a listener; gives the function that removes it. */
export function subscribeSyncChanges(listener: SyncChangeListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Calls every listener with the change; a listener's failure does not stop the others. */
export function publishSyncChange(change: SyncChange): void {
  for (const listener of [...listeners]) {
    try {
      listener(change);
    } catch {
      // Each listener reports its own failures.
    }
  }
}
