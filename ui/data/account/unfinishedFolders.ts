// Folders that a write fills with files before its rows commit (the photos of
// an import copied while its transaction is open). Before the write starts, a
// marker file names each folder with the row that will own it; once the write
// has ended, committed or undone, the marker goes. A marker still there at the
// next binding is one of a write that never ended (the program was killed):
// each of its folders whose owning row does not exist is removed.

import { newId } from "../db/ids";
import type { DbAdapter } from "../db/dbAdapter";
import { accountAbsolutePath } from "./accountPaths";
import { getFileOps } from "./fileOps";

const MARKER_FOLDER = "cache/unfinished";
/** Tables whose rows may own such a folder (the name goes into SQL text). */
const OWNER_TABLES = ["opr_observations"] as const;

export interface OwnedFolder {
  /** Account-relative, under "opr/". */
  folder: string;
  table: (typeof OWNER_TABLES)[number];
  id: string;
}

const isOwnedFolder = (entry: Partial<OwnedFolder>): entry is OwnedFolder =>
  typeof entry.folder === "string" &&
  entry.folder.startsWith("opr/") &&
  !entry.folder.split("/").includes("..") &&
  OWNER_TABLES.includes(entry.table as OwnedFolder["table"]) &&
  typeof entry.id === "string";

/**
 * Writes the marker naming `folders` before the write that fills them; its
 * `done` removes it once that write has ended (never fails). Fails when the
 * marker cannot be written: the write must not start then.
 */
export async function markUnfinishedFolders(folders: readonly OwnedFolder[]): Promise<{ done(): Promise<void> }> {
  const ops = getFileOps();
  const marker = accountAbsolutePath(`${MARKER_FOLDER}/${await newId()}.json`);
  await ops.mkdir(accountAbsolutePath(MARKER_FOLDER), true);
  await ops.writeFile(marker, new TextEncoder().encode(JSON.stringify(folders)));
  return { done: () => ops.remove(marker, false).catch(() => undefined) };
}

/**
 * Reads every marker left by a write that never ended, removes each named
 * folder whose row is absent from `db`, then the marker. A marker that cannot
 * be read or a folder that cannot be removed is left for the next binding.
 */
export async function removeUnfinishedFolders(db: DbAdapter): Promise<void> {
  const ops = getFileOps();
  const markerFolder = accountAbsolutePath(MARKER_FOLDER);
  if (!(await ops.exists(markerFolder))) return;
  for (const entry of await ops.readDir(markerFolder)) {
    if (!entry.name.endsWith(".json")) continue;
    const marker = `${markerFolder}/${entry.name}`;
    try {
      const folders = (JSON.parse(new TextDecoder().decode(await ops.readFile(marker))) as Partial<OwnedFolder>[]).filter(isOwnedFolder);
      for (const { folder, table, id } of folders) {
        if (await db.getFirstAsync(`SELECT 1 FROM ${table} WHERE id = ?;`, [id])) continue;
        const path = accountAbsolutePath(folder).replace(/\/+$/, "");
        if (await ops.exists(path)) await ops.remove(path, true);
      }
      await ops.remove(marker, false);
    } catch {
      // Tried again at the next binding.
    }
  }
}
