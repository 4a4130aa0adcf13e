// Types of server.mjs for TypeScript test suites.

export interface FakeCloudSeed {
  email: string;
  password: string;
  verified?: boolean;
  id?: number;
  first_name?: string | null;
  last_name?: string | null;
  organization_id?: number | null;
  role?: "owner" | "admin" | "member";
  deletion?: { status: string; requested_at: string; scheduled_for?: string | null } | null;
}

export interface FakeCloudAccount {
  id: number;
  email: string;
  first_name: string | null;
  last_name: string | null;
  organization_id: number | null;
  role: string;
  email_verified: boolean;
  deletion: { status: string; requested_at: string; scheduled_for: string | null } | null;
  verification_mails_sent: number;
  sessions: number;
}

export interface FakeCloudFaultRequest {
  kind: "status" | "delay" | "late" | "drop" | "stall" | "hang";
  path?: string;
  method?: string;
  times?: number;
  status?: number;
  body?: unknown;
  rawBody?: string;
  headers?: Record<string, string>;
  delayMs?: number;
}

export interface FakeCloudFault {
  id: number;
  kind: FakeCloudFaultRequest["kind"];
  method: string | null;
  path: string | null;
  remaining: number;
  status: number | null;
  headers: Record<string, string>;
  delayMs: number;
  body?: unknown;
  rawBody?: string;
}

export interface FakeCloudLoggedRequest {
  seq: number;
  at: string;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: unknown;
  status: number | null;
  fault: FakeCloudFaultRequest["kind"] | null;
}

/** A record as POST /api/sync/pull sends it. */
export interface FakeCloudSyncRecord {
  id: unknown;
  localId?: unknown;
  version: unknown;
  updatedAt: unknown;
  deletedAt: unknown;
  [field: string]: unknown;
}

/** A push behaviour: see lib/sync-store.mjs. */
export interface FakeCloudPushBehaviour {
  kind: "refuse" | "refuseAll" | "unanswered" | "blankServerId";
  entity?: string;
  localId?: string;
  times?: number;
  status?: number;
  code?: string;
  reasonCode?: string;
  message?: string;
}

export interface FakeCloud {
  url: string;
  port: number;
  /** The live in-memory state (accounts, tokens, faults, log, config, modules). */
  state: Record<string, any>;
  close(): Promise<void>;
}

export const DEMO_ACCOUNT: Readonly<Required<Pick<FakeCloudSeed, "email" | "password">> & FakeCloudSeed>;

export function startFakeCloud(options?: {
  port?: number;
  demo?: boolean;
  accessTtlMs?: number;
  refreshTtlMs?: number;
}): Promise<FakeCloud>;
