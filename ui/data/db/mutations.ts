// The mutation hook: repositories report each user-driven write of a
// synchronised table; the synchronisation engine registers the listener.

import type { DbAdapter } from "./dbAdapter";
import { afterCommit } from "./transaction";

export type SyncEntity = string;
export type SyncOperation = "upsert" | "delete";
/** One reported change. */
export interface MutationNotice {
  entity: SyncEntity;
  entityId: string;
  operation: SyncOperation;
}

export type MutationListener = (entity: SyncEntity, entityId: string, operation: SyncOperation) => void;

let listener: MutationListener | null = null;

/** Registers the listener, replacing any earlier one. */
export function setMutationListener(next: MutationListener): void {
  listener = next;
}

/**
 * Hands the change to the listener and returns at once; does nothing without
 * a listener. Never fails: the listener's own failures are its own.
 */
export function notifyMutation(entity: SyncEntity, entityId: string, operation: SyncOperation = "upsert"): void {
  if (!listener) return;
  try {
    listener(entity, entityId, operation);
  } catch {
    // The synchronisation engine reports its own failures.
  }
}

/** Reports each change in order. */
export function notifyMutations(notices: readonly MutationNotice[]): void {
  for (const notice of notices) notifyMutation(notice.entity, notice.entityId, notice.operation);
}

/**
 * Reports the change made on `db` once its transaction has committed (at
 * once outside a transaction); a rolled-back write reports nothing.
 */
export function notifyMutationOn(db: DbAdapter, entity: SyncEntity, entityId: string, operation: SyncOperation = "upsert"): void {
  afterCommit(db, () => notifyMutation(entity, entityId, operation));
}
