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
  setAiUsage(changes: { unlimited?: boolean; monthlyLimit?: number; usedActions?: number; period?: string; remainingKnown?: boolean }): Promise<Record<string, unknown>>;
  queueAiAnswer(answer: { endpoint?: "rewrite" | "correct" | "from-note" | "meeting-summary"; formattedText?: string; body?: unknown }): Promise<unknown[]>;
}

export function fakeCloudControl(baseUrl: string): FakeCloudControl;
