// The key/value state of the synchronisation (table sync_state). An empty
// stored value reads as absent; every write is followed by a WAL checkpoint.

import { boundRepository, type DbSource } from "../repositories/dbSource";
import { checkpointWal } from "../schema/schemaRepair";

export const SYNC_STATE_KEYS = {
  lastPullAt: "last_pull_at",
  lastSyncOkAt: "last_sync_ok_at",
  lastSyncError: "last_sync_error",
  initialPushDone: "initial_push_v2_done",
  lastCloudStatusJson: "last_cloud_status_json",
  lastPullFilesJson: "last_pull_files_json",
  skippedCloudMediaJson: "skipped_cloud_media_json",
  skippedCloudMediaStateJson: "skipped_cloud_media_state_json",
  deferredPhotoObservationLinksJson: "deferred_photo_observation_links_json",
  /** Set by a backup restore: its rows are to be queued before the first pull recovers their server ids. */
  restoredRowsUnqueued: "restored_rows_unqueued",
} as const;

function makeSyncStateRepository(source: DbSource) {
  const repo = {
    /** The stored value, or null when absent or empty. */
    async get(key: string): Promise<string | null> {
      const db = await source();
      const row = await db.getFirstAsync<{ value: unknown }>("SELECT value FROM sync_state WHERE key = ?;", [key]);
      const value = row?.value;
      return value === null || value === undefined || value === "" ? null : String(value);
    },
    /** Inserts the key or replaces its value, then checkpoints. */
    async set(key: string, value: string): Promise<void> {
      const db = await source();
      await db.runAsync("INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value;", [key, value]);
      await checkpointWal(db);
    },
    getLastPullAt: () => repo.get(SYNC_STATE_KEYS.lastPullAt),
    setLastPullAt: (value: string) => repo.set(SYNC_STATE_KEYS.lastPullAt, value),
    getLastSyncOkAt: () => repo.get(SYNC_STATE_KEYS.lastSyncOkAt),
    getLastSyncError: () => repo.get(SYNC_STATE_KEYS.lastSyncError),
    /** Records a successful run at `time` and clears the last error. */
    async markSyncOk(time: string): Promise<void> {
      await repo.set(SYNC_STATE_KEYS.lastSyncOkAt, time);
      await repo.set(SYNC_STATE_KEYS.lastSyncError, "");
    },
    /** Stores the trimmed error text; a blank text changes nothing. */
    async markSyncError(text: string): Promise<void> {
      const trimmed = String(text ?? "").trim();
      if (trimmed !== "") await repo.set(SYNC_STATE_KEYS.lastSyncError, trimmed);
    },
    isInitialPushDone: async () => (await repo.get(SYNC_STATE_KEYS.initialPushDone)) === "1",
    setInitialPushDone: () => repo.set(SYNC_STATE_KEYS.initialPushDone, "1"),
    getLastCloudStatusJson: () => repo.get(SYNC_STATE_KEYS.lastCloudStatusJson),
    setLastCloudStatusJson: (json: string) => repo.set(SYNC_STATE_KEYS.lastCloudStatusJson, json),
    getLastPullFilesJson: () => repo.get(SYNC_STATE_KEYS.lastPullFilesJson),
    setLastPullFilesJson: (json: string) => repo.set(SYNC_STATE_KEYS.lastPullFilesJson, json),
  };
  return repo;
}

export const syncStateRepository = boundRepository(makeSyncStateRepository);
