// Tables and columns of the synchronisation bookkeeping.

/** The synchronised business tables, in this order. */
export const SYNC_TABLES = [
  "app_settings",
  "projects",
  "lot_catalog",
  "companies",
  "company_lots",
  "lots",
  "meetings",
  "meeting_attendees",
  "observations",
  "photos",
  "reports",
] as const;

export const SYNC_STATE_QUEUE_SQL = `CREATE TABLE IF NOT EXISTS sync_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sync_queue (id TEXT PRIMARY KEY NOT NULL, entity TEXT NOT NULL, entity_id TEXT NOT NULL, operation TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_queue_entity ON sync_queue(entity, entity_id);`;

export const SYNC_TOMBSTONES_SQL = `CREATE TABLE IF NOT EXISTS sync_tombstones (entity TEXT NOT NULL, local_id TEXT NOT NULL, server_id TEXT, created_at TEXT NOT NULL, PRIMARY KEY (entity, local_id));`;

export const MEDIA_SYNC_STATE_SQL = `CREATE TABLE IF NOT EXISTS media_sync_state (
  media_key TEXT PRIMARY KEY NOT NULL,
  kind TEXT NOT NULL,
  local_id TEXT NOT NULL,
  project_local_id TEXT,
  local_generation INTEGER NOT NULL DEFAULT 0,
  base_revision INTEGER NOT NULL DEFAULT 0,
  remote_revision INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  retry_count INTEGER NOT NULL DEFAULT 0,
  next_retry_at TEXT,
  last_error_code TEXT,
  expected_size INTEGER,
  binary_state TEXT,
  download_path TEXT,
  manifest_source TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_media_sync_state_status_retry ON media_sync_state(status, next_retry_at);`;

/** Columns that `ensureMediaSyncStateSchema` adds to an older media_sync_state. */
export const MEDIA_SYNC_STATE_ADDED_COLUMNS: ReadonlyArray<[string, string]> = [
  ["binary_state", "TEXT"],
  ["download_path", "TEXT"],
  ["manifest_source", "TEXT"],
];
