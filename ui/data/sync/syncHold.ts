// A hold on the synchronisation while a flow reads or replaces the account's
// data (a backup export or restore). While a flow holds it, no run starts:
// the engine asks `isSyncHeld` before every run and a manual run waits for
// `whenSyncReleased`. The engine also registers how it stops and starts
// again: the first flow to hold stops the automatic synchronisation and
// abandons the run in progress, the last one to end starts it again.
// Without a registered engine (tests, before the program installs it) the
// flow simply runs, held all the same.

export interface SyncHolder {
  /** Stops the automatic synchronisation and abandons the run in progress; yields whether it was on. */
  hold(): Promise<boolean>;
  /** Starts it again when `wasOn`. */
  release(wasOn: boolean): Promise<void>;
}

let holder: SyncHolder | null = null;
/** Flows holding the synchronisation now. */
let holding = 0;
/** Whether the automatic synchronisation was on when the first of them started. */
let wasOnBeforeHold = false;
/** Settles once the engine has stopped for the current hold. */
let stopped: Promise<void> = Promise.resolve();
/** Settles once the engine has started again after the last hold. */
let restarted: Promise<void> = Promise.resolve();
let released: { promise: Promise<void>; resolve(): void } | null = null;
const listeners = new Set<(held: boolean) => void>();

export function setSyncHolder(next: SyncHolder | null): void {
  holder = next;
}

/** True while a flow holds the synchronisation. */
export function isSyncHeld(): boolean {
  return holding > 0;
}

/** Resolves once no flow holds the synchronisation (at once when none does). */
export function whenSyncReleased(): Promise<void> {
  return released?.promise ?? Promise.resolve();
}

/** Calls `listener` with the new state each time the hold starts or ends; gives the function that removes it. */
export function subscribeSyncHold(listener: (held: boolean) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function publish(): void {
  for (const listener of [...listeners]) listener(holding > 0);
}

/** Runs `fn` with the synchronisation held, and lets it go afterwards whatever the outcome. */
export async function withSyncHeld<T>(fn: () => Promise<T>): Promise<T> {
  if (holding++ === 0) {
    if (released === null) {
      let resolve = () => undefined as void;
      const promise = new Promise<void>((done) => (resolve = done));
      released = { promise, resolve };
      publish();
    }
    const current = holder;
    wasOnBeforeHold = false;
    stopped = (async () => {
      // A start still under way from the last hold ends first, or it would go on after the stop.
      await restarted;
      wasOnBeforeHold = current ? await current.hold() : false;
    })();
  }
  try {
    // Every flow starts once the engine has stopped.
    await stopped;
  } catch (error) {
    await letGo();
    throw error;
  }
  try {
    return await fn();
  } finally {
    await letGo();
  }
}

/** Ends one flow's hold; the last one starts the synchronisation again, then wakes the waiting runs. */
async function letGo(): Promise<void> {
  if (--holding > 0) return;
  const current = holder;
  if (current) {
    restarted = current.release(wasOnBeforeHold).catch(() => undefined);
    await restarted;
  }
  // A flow that started while the synchronisation was being started again keeps it held.
  if (holding > 0) return;
  released?.resolve();
  released = null;
  publish();
}
