// Types of control-client.mjs.
import type { FakeCloudAccount, FakeCloudFault, FakeCloudFaultRequest, FakeCloudLoggedRequest, FakeCloudSeed } from "./server.mjs";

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
}

export function fakeCloudControl(baseUrl: string): FakeCloudControl;
