// Types of sync-schema.mjs for TypeScript test suites.

export const PULL_KEYS: Record<string, string>;
export const SYNC_ENTITIES: string[];
export const MAX_PUSH_MUTATIONS: number;
/** Entity -> payload field -> type name ("text", "requiredText", "bool", "int", "number", "textList", "time"). */
export const PAYLOAD_FIELDS: Record<string, Record<string, string>>;
export function checkPushBody(body: Record<string, unknown>): { mutations: unknown[] } | { status: number; errors?: Record<string, string>; message: string };
export function checkPullBody(body: Record<string, unknown>): { since: number | null } | { errors: Record<string, string> };
