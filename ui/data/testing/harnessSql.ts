// Direct SQL on a database file under the harness's application data folder,
// through the harness's own SQL service, for test set-up and inspection.
// Each opened file gets a connection of its own: its name is spelled
// "sqlite:./<path>", which the service keeps apart from the data store's
// "sqlite:<path>" connection to the same file.

import { mkdirSync } from "node:fs";
import { dirname, isAbsolute, relative } from "node:path";
import { loadDatabase, type SqlConnection } from "../../platform/sql";
import { harnessAppDataFolder } from "./harnessDataHost";

/** The SQL service's name of the file; throws for a file outside the application data folder. */
function ownConnectionText(path: string): string {
  const inside = relative(harnessAppDataFolder(), path);
  if (inside === "" || inside.startsWith("..") || isAbsolute(inside)) throw new Error(`outside the harness's application data folder: ${path}`);
  return `sqlite:./${inside}`;
}

/** Opens a connection of its own to the file at the absolute `path`, creating the file and its folder when missing; the caller closes it. */
export async function openDatabaseFile(path: string): Promise<SqlConnection> {
  mkdirSync(dirname(path), { recursive: true });
  return loadDatabase(ownConnectionText(path));
}

/** Runs `use` on a connection of its own to the file at `path`, closing it afterwards whatever happens; rejects with SQLite's message. */
export async function withDatabaseFile<T>(path: string, use: (db: SqlConnection) => Promise<T>): Promise<T> {
  const db = await openDatabaseFile(path);
  try {
    return await use(db);
  } finally {
    await db.close();
  }
}
