// Types of control-client.mjs.
import type {
  FakeCloudAccount,
  FakeCloudFault,
  FakeCloudFaultRequest,
  FakeCloudLoggedRequest,
  FakeCloudPushBehaviour,
  FakeCloudSeed,
  FakeCloudSyncRecord,
} from "./server.mjs";

export interface FakeCloudControl {
  reset(): Promise<{ ok: true }>;
  seedAccount(seed: FakeCloudSeed): Promise<FakeCloudAccount>;
  accounts(): Promise<FakeCloudAccount[]>;
  addFault(request: FakeCloudFaultRequest): Promise<FakeCloudFault>;
  faults(): Promise<FakeCloudFault[]>;
  clearFaults(): Promise<{ ok: true }>;
  requests(path?: string): Promise<FakeCloudLoggedRequest[]>;
  clearRequests(): Promise<{ ok: true }>;
  setConfig(config: { accessTtlMs?: number; refreshTtlMs?: number }): Promise<{ accessTtlMs: number; refreshTtlMs: number }>;
  expireAccess(): Promise<number>;
  endSessions(email?: string): Promise<number>;
  setPublic(bodies: Partial<Record<"health" | "version" | "desktopLatest" | "downloadsLatest", Record<string, unknown> | null>>): Promise<Record<string, unknown>>;
  /** Stores records as the cloud would send them (any fields); gives them in the pulled format. */
  seedSyncRecords(entity: string, records: Record<string, unknown>[], organizationId?: number): Promise<FakeCloudSyncRecord[]>;
  /** The organisation's records (of one entity, or all), in the pulled format with their entity. */
  syncRecords(entity?: string, organizationId?: number): Promise<(FakeCloudSyncRecord & { entity: string })[]>;
  /** Fixes the server clock (`now`), lets it run again (`now: null`) or moves it (`advanceMs`); gives its time. */
  setSyncClock(change: { now?: string | null; advanceMs?: number }): Promise<string>;
  addPushBehaviour(behaviour: FakeCloudPushBehaviour): Promise<FakeCloudPushBehaviour[]>;
  setSyncStatus(changes: { forceRelogin?: boolean; storage?: Record<string, unknown> }): Promise<{ forceRelogin: boolean; storage: Record<string, unknown> }>;
  /** Replaces the AI quota answer of GET /api/usage (null: no body) and the team members listed after the signed-in account. */
  setUsage(changes: { usage?: Record<string, unknown> | null; members?: Record<string, unknown>[] }): Promise<{ usage: Record<string, unknown> | null; members: Record<string, unknown>[] }>;
  /** The organisation's media files as the manifest lists them, with what the last upload sent. */
  mediaFiles(organizationId?: number): Promise<FakeCloudMediaFile[]>;
  /** Stores a file (bytes in base64; none for a file known by its record only). */
  seedMediaFile(file: { organizationId?: number; kind: string; localId: string; projectLocalId?: string; base64?: string; binaryState?: "ready" | "metadata_only" | "blocked"; revision?: number }): Promise<Record<string, unknown>>;
  /** Bytes the whole cloud may hold (null: no limit); an upload past it gets 413 STORAGE_QUOTA_EXCEEDED. */
  setMediaQuota(quotaBytes: number | null): Promise<{ quotaBytes: number | null }>;
  /** The next `times` downloads drop their connection half-way through the body. */
  cutDownloads(times?: number): Promise<{ cutDownloads: number }>;
  setAiUsage(changes: { unlimited?: boolean; monthlyLimit?: number; usedActions?: number; period?: string; remainingKnown?: boolean }): Promise<Record<string, unknown>>;
  queueAiAnswer(answer: { endpoint?: "rewrite" | "correct" | "from-note" | "meeting-summary"; formattedText?: string; body?: unknown }): Promise<unknown[]>;
}

export interface FakeCloudMediaFile {
  key: string;
  kind: string;
  localId: string;
  projectLocalId: string | null;
  revision: number;
  binaryState: "ready" | "metadata_only" | "blocked";
  size: number | null;
  downloadPath: string | null;
  fileName: string | null;
  contentType: string | null;
  localGeneration: number;
  ownerIdentifier: string | null;
}

export function fakeCloudControl(baseUrl: string): FakeCloudControl;
