// Conversions between stored column values and record fields.

/** A stored flag: true for any integer but 0 (null and missing read as false). */
export function readFlag(value: unknown): boolean {
  return value !== null && value !== undefined && Number(value) !== 0;
}

/** A flag to store: 1 for true, else 0. */
export function flag(value: unknown): number {
  return value === true ? 1 : 0;
}

/** A stored text, or null when missing. */
export function textOrNull(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value);
}

/** A value to bind for an optional column: null when absent. */
export function orNull<T>(value: T | null | undefined): T | null {
  return value === undefined ? null : value;
}

/** A stored number, or `fallback` when missing or not a number. */
export function numberOr(value: unknown, fallback: number): number {
  if (value === null || value === undefined || value === "") return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

/** The "?" placeholders of an IN list of `count` values, joined by ", ". */
export function placeholders(count: number): string {
  return Array.from({ length: count }, () => "?").join(", ");
}
