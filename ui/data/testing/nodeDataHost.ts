// A data host for tests: better-sqlite3 for the SQL service, Node's file
// system for the folders, and the stand-ins of the two native commands, all
// rooted at a temporary configuration folder.

import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { DataHost } from "../dataHost";
import { createBetterSqliteService } from "./betterSqliteService";
import { ensureAccountDbDirs, repairSyncCloudSchema } from "./nativeRepairStandIn";

export interface NodeDataHost extends DataHost {
  root: string;
  /** Names of the native commands called, in order. */
  commandLog: string[];
  /** Closes every connection and removes the folder. */
  dispose(): void;
}

export function createNodeDataHost(): NodeDataHost {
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
