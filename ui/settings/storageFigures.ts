// Cloud storage figures as the settings page and the diagnostic report write them.

import type { StorageUsage } from "../shell/api/usageApi";

/** A figure to the nearest tenth with a point ("12.3", "500.0"), or "—" when it is not a number. */
export function oneDecimal(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? value.toFixed(1) : "—";
}

/** "12.5 / 1024.0 Mo utilisés". */
export function storageLine(usage: StorageUsage): string {
  return `${oneDecimal(usage.usedMb)} / ${oneDecimal(usage.quotaMb)} Mo utilisés`;
}
