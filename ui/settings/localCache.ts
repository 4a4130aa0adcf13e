// The cleanup behind "Nettoyer le cache local": the account's cache folder
// (the photos shrunk for the PDF reports, which nothing else removes, and the
// PDF files printed before their copy to the reports folder; the report
// generation makes both again) and the unsaved drafts kept in the web view's
// local storage. The account database and the stored files are not touched.

import { accountDirRelative } from "../data/account/accountPaths";
import { isDesktopRuntime } from "../platform/bridge";
import { readDir, remove } from "../platform/fs";
import { OBSERVATION_DRAFT_KEY_PREFIX } from "../meetings/observations/observationDraft";
import { EMAIL_DRAFT_KEY_PREFIX } from "../reports/email/mailDraftStorage";

export const DRAFT_KEY_PREFIXES = [OBSERVATION_DRAFT_KEY_PREFIX, EMAIL_DRAFT_KEY_PREFIX] as const;

export interface LocalCacheCleanup {
  cacheEntriesRemoved: number;
  draftKeysRemoved: number;
}

/** Removes every draft key of every meeting and account, from the last key to the first; gives how many. */
export function removeDraftKeys(storage: Storage = window.localStorage): number {
  let removed = 0;
  for (let index = storage.length - 1; index >= 0; index -= 1) {
    const key = storage.key(index);
    if (key !== null && DRAFT_KEY_PREFIXES.some((prefix) => key.startsWith(prefix))) {
      storage.removeItem(key);
      removed += 1;
    }
  }
  return removed;
}

/**
 * Removes each entry of the account's cache folder (the folder stays);
 * gives how many. A missing folder or an entry that cannot be removed ends
 * the walk with the count so far. Outside the desktop host: 0.
 */
export async function clearAccountCacheFolder(userId: string | number): Promise<number> {
  if (!isDesktopRuntime()) return 0;
  let removed = 0;
  try {
    const folder = `${accountDirRelative(userId)}/cache`;
    for (const entry of await readDir(folder, { baseDir: "AppData" })) {
      if (!entry.name) continue;
      await remove(`${folder}/${entry.name}`, { baseDir: "AppData", recursive: true });
      removed += 1;
    }
  } catch {
    // Missing folder or a removal refused: the count so far stands.
  }
  return removed;
}

/** Clears the drafts and, for a signed-in user, the cache folder. */
export async function clearLocalCache(userId: string | number | null): Promise<LocalCacheCleanup> {
  const draftKeysRemoved = removeDraftKeys();
  const cacheEntriesRemoved = userId === null ? 0 : await clearAccountCacheFolder(userId);
  return { cacheEntriesRemoved, draftKeysRemoved };
}
