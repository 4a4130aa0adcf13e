// The account and the sign-in session a synchronisation run belongs to.
//
// A run outlives neither: a sign-out abandons it, and each of its steps
// checks, before it sends a request and before it writes, that the bound
// account and the session are still the ones it started with. Its writes of
// what the cloud sent go through the database handle of its own account,
// never through whatever account is bound by then.

import { getCurrentAccountId, getDb } from "../data/account/accountDb";
import type { DbAdapter } from "../data/db/dbAdapter";
import { tokenStorage } from "../shell/auth/tokenStorage";
import type { CloudSyncApi } from "./cloudSyncApi";

/** Raised by a step of a run whose account or session has ended. */
export class RunAbandonedError extends Error {
  constructor() {
    super("Synchronisation abandonnée : le compte ou la session a changé.");
    this.name = "RunAbandonedError";
  }
}

export interface RunOwner {
  readonly accountId: string | null;
  readonly session: number;
  /** The account's database handle (null without a bound account). */
  readonly db: DbAdapter | null;
  /** Set by a sign-out. */
  abandoned: boolean;
}

/** What identifies the run's owner, read at once when the run is asked for. */
export function runOwnerMark(): Pick<RunOwner, "accountId" | "session"> {
  return { accountId: getCurrentAccountId(), session: tokenStorage.currentSession() };
}

/** True while the account and session of `mark` are still the bound account and the current session. */
export function stillOwns(mark: Pick<RunOwner, "accountId" | "session">): boolean {
  return getCurrentAccountId() === mark.accountId && tokenStorage.currentSession() === mark.session;
}

/** The owner of a run marked with `mark`, with its account's handle; null when the account or session changed already. */
export async function claimRunOwner(mark: Pick<RunOwner, "accountId" | "session">): Promise<RunOwner | null> {
  const db = mark.accountId === null ? null : await getDb();
  if (!stillOwns(mark)) return null;
  return { ...mark, db, abandoned: false };
}

export function isRunCurrent(owner: RunOwner): boolean {
  return !owner.abandoned && stillOwns(owner);
}

/** Raises `RunAbandonedError` when the run's account or session has ended. */
export function assertRunCurrent(owner: RunOwner): void {
  if (!isRunCurrent(owner)) throw new RunAbandonedError();
}

/** The run's database handle, after the check. */
export function runDatabase(owner: RunOwner): DbAdapter {
  assertRunCurrent(owner);
  if (!owner.db) throw new RunAbandonedError();
  return owner.db;
}

/**
 * The cloud requests of a run: each goes out only while the run is current
 * (the token it carries is read in the same step), and its answer reaches
 * the run only if the run is still current when it arrives.
 */
export function ownedCloud(cloud: CloudSyncApi, owner: RunOwner): CloudSyncApi {
  const guarded =
    <A extends unknown[], R>(request: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      assertRunCurrent(owner);
      const answer = await request(...args);
      assertRunCurrent(owner);
      return answer;
    };
  return {
    fetchStatus: guarded(() => cloud.fetchStatus()),
    push: guarded((mutations) => cloud.push(mutations)),
    pull: guarded((since) => cloud.pull(since)),
    ...(cloud.fetchMediaManifest ? { fetchMediaManifest: guarded((query: string) => cloud.fetchMediaManifest!(query)) } : {}),
  };
}
