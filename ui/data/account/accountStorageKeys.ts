// Local-storage keys of what pages keep for the bound account (the drafts).
// One computer may serve several accounts, and the same meeting can be in
// two of them (two members of one organisation): each key names the account
// after its prefix, so that no account reads another's drafts.

import { readStoredObject } from "../../platform/storedObject";
import { getCurrentAccountId } from "./accountDb";

/** prefix + account id + ":" + name for the bound account; prefix + name, the older form, without one. */
export function accountStorageKey(prefix: string, name: string): string {
  const accountId = getCurrentAccountId();
  return accountId === null ? `${prefix}${name}` : `${prefix}${accountId}:${name}`;
}

/**
 * The bound account's object under prefix and name (null as
 * `readStoredObject`). An object left under the older key, written before
 * keys named the account, is moved to the reading account's key, so that it
 * is read by the first account that opens it and by no other.
 */
export function readAccountStoredObject(prefix: string, name: string): Record<string, unknown> | null {
  const key = accountStorageKey(prefix, name);
  const stored = readStoredObject(key);
  const olderKey = `${prefix}${name}`;
  if (stored !== null || key === olderKey) return stored;
  const older = readStoredObject(olderKey);
  if (older === null) return null;
  try {
    window.localStorage.setItem(key, JSON.stringify(older));
    window.localStorage.removeItem(olderKey);
  } catch {
    // Storage refused: read once more from the older key next time.
  }
  return older;
}
