// A hold on the synchronisation while a flow replaces the account's data
// (the backup restore): the engine registers how it stops and starts again,
// and `withSyncHeld` stops it for the duration of one flow. Without a
// registered engine (tests, before the program installs it) the flow simply
// runs.

export interface SyncHolder {
  /** Stops the automatic synchronisation and abandons the run in progress; yields whether it was on. */
  hold(): Promise<boolean>;
  /** Starts it again when `wasOn`. */
  release(wasOn: boolean): Promise<void>;
}

let holder: SyncHolder | null = null;

export function setSyncHolder(next: SyncHolder | null): void {
  holder = next;
}

/** Runs `fn` with the synchronisation stopped, and restarts it afterwards whatever the outcome. */
export async function withSyncHeld<T>(fn: () => Promise<T>): Promise<T> {
  const current = holder;
  if (!current) return fn();
  const wasOn = await current.hold();
  try {
    return await fn();
  } finally {
    await current.release(wasOn).catch(() => undefined);
  }
}
