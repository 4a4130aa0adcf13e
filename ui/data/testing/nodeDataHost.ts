// The data host of the tests. By default: better-sqlite3 for the SQL
// service, Node's file system for the folders and the stand-ins of the two
// native commands, rooted at a temporary configuration folder. With
// CORVALINDE_DATA_BACKEND=harness: the real host services of this worker's
// harness, through the bridge (its application data folder is the root).

import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inject } from "vitest";
import { bridgeDataHost, type DataHost } from "../dataHost";
import { createBetterSqliteService } from "./betterSqliteService";
import { ensureAccountDbDirs, repairSyncCloudSchema } from "./nativeRepairStandIn";

export interface NodeDataHost extends DataHost {
  root: string;
  /** Names of the native commands called, in order. */
  commandLog: string[];
  /** Closes every connection and removes the folder. */
  dispose(): void;
}

/** The harness's host services, logged like the stand-in host; dispose removes the accounts folder. */
function createHarnessDataHost(): NodeDataHost {
  const harnesses = inject("harnesses");
  const harness = harnesses[(Number(process.env.VITEST_POOL_ID ?? "1") - 1) % harnesses.length];
  const root = join(harness.folders.data, "fr.corvalinde.desktop");
  const commandLog: string[] = [];
  return {
    ...bridgeDataHost,
    root,
    commandLog,
    command: <T,>(name: string, args: Record<string, unknown>) => {
      commandLog.push(name);
      return bridgeDataHost.command<T>(name, args);
    },
    dispose() {
      rmSync(join(root, "accounts"), { recursive: true, force: true });
    },
  };
}

export function createNodeDataHost(): NodeDataHost {
  if (process.env.CORVALINDE_DATA_BACKEND === "harness") return createHarnessDataHost();
  const root = mkdtempSync(join(tmpdir(), "corvalinde-data-"));
  const sql = createBetterSqliteService(root);
  const commandLog: string[] = [];
  return {
    root,
    commandLog,
    isDesktopRuntime: () => true,
    sql,
    configDir: async () => root,
    joinPath: async (...parts) => join(...parts),
    makeDirectory: async (path) => {
      mkdirSync(join(root, path), { recursive: true });
    },
    exists: async (path) => existsSync(join(root, path)),
    command: async <T,>(name: string, args: Record<string, unknown>) => {
      commandLog.push(name);
      const path = String(args.relativeDbPath);
      if (name === "ensure_account_db_dirs") return ensureAccountDbDirs(root, path) as T;
      if (name === "repair_sync_cloud_schema") return repairSyncCloudSchema(root, path) as T;
      throw `Command ${name} not found`;
    },
    dispose() {
      sql.closeAll();
      rmSync(root, { recursive: true, force: true });
    },
  };
}
