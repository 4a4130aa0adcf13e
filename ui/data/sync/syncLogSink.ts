// Where the data store's sync bookkeeping writes its log lines. The sync log
// lives with the synchronisation, which registers itself here; until then
// the lines are dropped.

export type SyncLogSink = (level: "INFO" | "WARN" | "ERROR", message: string, details?: Record<string, unknown>) => void;

let sink: SyncLogSink | null = null;

/** Registers the sink, replacing any earlier one (null removes it). */
export function setSyncLogSink(next: SyncLogSink | null): void {
  sink = next;
}

/** Hands one line to the sink; never fails. */
export function syncLog(level: "INFO" | "WARN" | "ERROR", message: string, details?: Record<string, unknown>): void {
  try {
    sink?.(level, message, details);
  } catch {
    // Logging never breaks a data operation.
  }
}
