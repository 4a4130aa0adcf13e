// The synchronisation requests to the cloud service. They go through an API
// client of the shell's shape (bearer token, "X-Client-Platform", one
// refresh after a 401, answers parsed as JSON, failures rejected with an
// error carrying code, message and status).

import type { CloudSyncStatus, PullResponse, SyncMutation, SyncPushResponse } from "./cloudRecords";
import { SYNC_TIMINGS } from "./syncTimings";

export type CloudRequestOptions = boolean | { withAuth?: boolean; timeoutMs?: number };

/** What the synchronisation needs of the API client. */
export interface CloudApiClient {
  get<T = unknown>(path: string, options?: CloudRequestOptions): Promise<T>;
  post<T = unknown>(path: string, body?: unknown, options?: CloudRequestOptions): Promise<T>;
}

export const CLOUD_SYNC_PATHS = {
  status: "/api/sync/status",
  push: "/api/sync/push",
  pull: "/api/sync/pull",
  mediaManifest: "/api/media/manifest",
} as const;

const EXCHANGE_OPTIONS = { withAuth: true, timeoutMs: SYNC_TIMINGS.pushPullTimeoutMs } as const;

export interface CloudSyncApi {
  /** GET /api/sync/status, authenticated, with the client's default time-out. */
  fetchStatus(): Promise<CloudSyncStatus | null>;
  /** POST /api/sync/push {mutations} (at most 35), authenticated, 120 s. */
  push(mutations: SyncMutation[]): Promise<SyncPushResponse | null>;
  /** POST /api/sync/pull {since} (or {} for everything), authenticated, 120 s. */
  pull(since?: string | null): Promise<PullResponse | null>;
  /** GET /api/media/manifest?<query>, authenticated, with the client's default time-out. */
  fetchMediaManifest?(query: string): Promise<unknown>;
}

export function createCloudSyncApi(client: CloudApiClient): CloudSyncApi {
  return {
    fetchStatus: () => client.get<CloudSyncStatus | null>(CLOUD_SYNC_PATHS.status),
    push: (mutations) => client.post<SyncPushResponse | null>(CLOUD_SYNC_PATHS.push, { mutations }, EXCHANGE_OPTIONS),
    pull: (since) => client.post<PullResponse | null>(CLOUD_SYNC_PATHS.pull, since ? { since } : {}, EXCHANGE_OPTIONS),
    fetchMediaManifest: (query) => client.get<unknown>(`${CLOUD_SYNC_PATHS.mediaManifest}?${query}`),
  };
}
