// What the account side needs of the synchronisation: switching the
// automatic synchronisation on once an account is bound, and off at
// sign-out. The synchronisation registers its implementation when its code
// loads; until one is registered both calls do nothing.

export interface SessionSync {
  /**
   * Switches the automatic synchronisation on and plans its first run;
   * rejects only when the bound database cannot be read.
   */
  startSessionSync(): Promise<void>;
  /** Switches it off; rejects when the bound database cannot be opened. */
  stopSessionSync(): Promise<void>;
}

let registered: SessionSync | null = null;

/** Installs (or, with null, removes) the synchronisation's implementation. */
export function registerSessionSync(sessionSync: SessionSync | null): void {
  registered = sessionSync;
}

export async function startSessionSync(): Promise<void> {
  await registered?.startSessionSync();
}

export async function stopSessionSync(): Promise<void> {
  await registered?.stopSessionSync();
}
