// The cloud storage left to the account, as the synchronisation last read it:
// the line shown by the photo drop zones and the check made before an import.

import { getFileInfo } from "../../data/account/fileOps";

export interface StorageQuota {
  unlimited?: boolean;
  quotaMb?: number | null;
  usedMb?: number | null;
  remainingMb?: number | null;
}

const BYTES_PER_MB = 1_048_576;
/** Rounding margin allowed over what remains. */
const QUOTA_MARGIN_MB = 0.01;

const oneDecimal = (value: number) => value.toFixed(1);

/** "Stockage cloud : <used> / <quota> Mo (reste <r> Mo)", or null when no quota applies. */
export function storageQuotaLine(quota: StorageQuota | null | undefined): string | null {
  if (!quota || quota.unlimited) return null;
  const base = `Stockage cloud : ${oneDecimal(quota.usedMb ?? 0)} / ${oneDecimal(quota.quotaMb ?? 0)} Mo`;
  return typeof quota.remainingMb === "number" ? `${base} (reste ${oneDecimal(Math.max(0, quota.remainingMb))} Mo)` : base;
}

/**
 * The refusal text when the files would not fit in what remains, else null.
 * Nothing is checked without a quota, with an unlimited one, or while what
 * remains is unknown; a file whose size cannot be read counts 0.
 */
export async function photoQuotaRefusal(quota: StorageQuota | null | undefined, paths: readonly string[]): Promise<string | null> {
  if (!quota || quota.unlimited || typeof quota.remainingMb !== "number") return null;
  const remaining = quota.remainingMb;
  const refusal = `Quota cloud insuffisant (${oneDecimal(Math.max(0, remaining))} Mo restants).`;
  if (remaining <= 0) return refusal;
  const sizes = await Promise.all(paths.map((path) => getFileInfo(path).then((info) => info.size ?? 0, () => 0)));
  const totalMb = sizes.reduce((sum, size) => sum + size, 0) / BYTES_PER_MB;
  return totalMb > remaining + QUOTA_MARGIN_MB ? refusal : null;
}
