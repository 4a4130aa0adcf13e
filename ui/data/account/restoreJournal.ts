// The journal of a backup restore's file moves, kept beside its staging
// folder, and the finishing of a restore cut short (a crash, a power cut,
// the program closed) at the next binding of the account.
//
// A restore extracts the archive's files into its staging folder, writes
// this journal, then replaces the tables in one transaction that also
// stores the journal's token under `RESTORE_TOKEN_KEY` in sync_state; only
// after the commit are the staged files renamed into place. At the next
// binding, for each journal left:
// - its token is in the database: the restore committed, and the moves not
//   done yet are done (a move done already has left the staging folder);
// - it is not: the transaction never committed, nothing of the account's
//   files was touched yet, and the staged files are dropped.
// Then the staging folders, the journals and the token go: the account is
// wholly restored or wholly as it was. An earlier version of the restore
// parked the files it replaced in its staging folder's "replaced/": those
// are the user's files, so they are first moved into the account's folder
// `KEPT_FILES_FOLDER`, beside "exports/", and the staging folder goes only
// once they are out.

import type { DbAdapter } from "../db/dbAdapter";
import { fileFailureText } from "../db/errors";
import { getFileInfo, getFileOps, makeDirectory } from "./fileOps";

/** The sync_state key holding the token of the restore whose transaction committed. */
export const RESTORE_TOKEN_KEY = "restore_in_progress";
export const STAGING_PREFIX = "import-staging-";
const JOURNAL_SUFFIX = ".journal.json";
/** The account folder keeping the files that an earlier version of the restore set aside. */
export const KEPT_FILES_FOLDER = "fichiers remplacés";
/** Where that earlier version set them aside, inside its staging folder. */
const SET_ASIDE_FOLDER = "replaced";

export interface FileMove {
  from: string;
  to: string;
}

export interface RestoreJournal {
  token: string;
  moves: FileMove[];
}

/** Moves run side by side: renames of distinct files in one folder tree. */
const MOVES_AT_ONCE = 16;

/** The journal's path: beside the staging folder, named after it. */
export function journalPathOf(stagingFolder: string): string {
  return stagingFolder.replace(/[/\\]+$/, "") + JOURNAL_SUFFIX;
}

/** Writes the journal of a restore, replacing the file in one step; fails with the file service's message. */
export async function writeRestoreJournal(stagingFolder: string, journal: RestoreJournal): Promise<void> {
  await getFileOps().writeFile(journalPathOf(stagingFolder), new TextEncoder().encode(JSON.stringify(journal)));
}

/**
 * Renames each staged file over its final place (a file there is
 * replaced), creating the final folders first. With `skipDone`, a move
 * whose staged file is gone was done before and is skipped. Fails with
 * the first failure, in French with the system's text; the moves done
 * stay done (the journal finishes the others).
 */
export async function applyJournalMoves(moves: readonly FileMove[], skipDone = false): Promise<void> {
  const folders = [...new Set(moves.map(({ to }) => to.slice(0, Math.max(to.lastIndexOf("/"), 0))).filter((folder) => folder !== ""))];
  for (const folder of folders) await makeDirectory(folder, { intermediates: true });
  for (let at = 0; at < moves.length; at += MOVES_AT_ONCE) {
    await Promise.all(
      moves.slice(at, at + MOVES_AT_ONCE).map(async ({ from, to }) => {
        if (skipDone && !(await getFileInfo(from)).exists) return;
        try {
          await getFileOps().rename(from, to);
        } catch (error) {
          throw new Error(`Impossible de mettre en place un fichier restauré (${to.slice(to.lastIndexOf("/") + 1)}) : ${fileFailureText(error)}.`);
        }
      }),
    );
  }
}

/** Removes a restore's staging folder and journal; failures are ignored (the next binding tries again). */
export async function removeRestoreWork(accountRoot: string, stagingName: string): Promise<void> {
  const root = accountRoot.replace(/[/\\]+$/, "");
  for (const path of [`${root}/${stagingName}`, journalPathOf(`${root}/${stagingName}`)]) {
    try {
      if ((await getFileInfo(path)).exists) await getFileOps().remove(path, true);
    } catch {
      // Left for the next binding, which removes what a restore left.
    }
  }
}

/**
 * Moves the files that a staging folder holds in "replaced/" into
 * `KEPT_FILES_FOLDER`/<staging folder name>/, in one rename. True when
 * nothing of the user's is left in the staging folder, false when the move
 * failed (the staging folder must then stay).
 */
async function keepSetAsideFiles(root: string, stagingName: string): Promise<boolean> {
  const setAside = `${root}${stagingName}/${SET_ASIDE_FOLDER}`;
  try {
    const info = await getFileInfo(setAside);
    if (!info.exists || !info.isDirectory) return true;
    if ((await getFileOps().readDir(setAside)).length === 0) return true;
    await makeDirectory(`${root}${KEPT_FILES_FOLDER}/`, { intermediates: true });
    await getFileOps().rename(setAside, `${root}${KEPT_FILES_FOLDER}/${stagingName}`);
    return true;
  } catch {
    return false;
  }
}

function parsedJournal(text: string): RestoreJournal | null {
  try {
    const value = JSON.parse(text) as Partial<RestoreJournal>;
    if (typeof value.token !== "string" || !Array.isArray(value.moves)) return null;
    const moves = value.moves.filter((move): move is FileMove => typeof move?.from === "string" && typeof move?.to === "string");
    return { token: value.token, moves };
  } catch {
    return null;
  }
}

/**
 * Finishes or undoes what a restore cut short left in the account folder
 * `accountRoot` (absolute), on the bound account's database `db`: see the
 * file comment. Only moves from a staging folder to a place inside the
 * account folder are ever made. Never fails: what cannot be done now (a
 * move failing, the folder unreadable) stays for the next binding.
 */
export async function finishUnfinishedRestore(db: DbAdapter, accountRoot: string): Promise<void> {
  const root = accountRoot.replace(/[/\\]+$/, "") + "/";
  let names: string[];
  try {
    names = (await getFileOps().readDir(root)).map((entry) => entry.name).filter((name) => name.startsWith(STAGING_PREFIX));
  } catch {
    return;
  }
  if (names.length === 0) return;
  try {
    const stored = await db.getFirstAsync<{ value: string }>("SELECT value FROM sync_state WHERE key = ?;", [RESTORE_TOKEN_KEY]);
    for (const name of names.filter((n) => n.endsWith(JOURNAL_SUFFIX))) {
      const journal = parsedJournal(new TextDecoder().decode(await getFileOps().readFile(root + name)));
      if (journal === null || journal.token !== stored?.value) continue;
      const staging = root + name.slice(0, -JOURNAL_SUFFIX.length) + "/";
      const inside = journal.moves.filter(({ from, to }) => from.startsWith(staging) && to.startsWith(root) && !from.includes("/../") && !to.includes("/../"));
      await applyJournalMoves(inside, true);
    }
    // A staging folder and its journal name one restore: its work is looked at once.
    const stagingNames = new Set(names.map((name) => (name.endsWith(JOURNAL_SUFFIX) ? name.slice(0, -JOURNAL_SUFFIX.length) : name)));
    for (const stagingName of stagingNames) {
      if (await keepSetAsideFiles(root, stagingName)) await removeRestoreWork(root, stagingName);
    }
    await db.runAsync("DELETE FROM sync_state WHERE key = ?;", [RESTORE_TOKEN_KEY]);
  } catch {
    // A move that fails now (a full disk) is tried again at the next binding:
    // the journal, the staged files and the token stay.
  }
}
