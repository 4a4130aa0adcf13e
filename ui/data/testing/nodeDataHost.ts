// The data host of the tests, rooted at the application data folder of this
// worker's harness. By default every service is the harness's (the real C++
// SQL, file and path services); with CORVALINDE_DATA_BACKEND=node the SQL
// service is better-sqlite3 on the same files and folders are made with
// Node's file system, which helps when debugging a statement in-process.
// The two native commands are always the host's own, through the bridge.

import { existsSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { inject } from "vitest";
import { bridgeDataHost, type DataHost } from "../dataHost";
import { createBetterSqliteOpener } from "./betterSqliteService";

export interface NodeDataHost extends DataHost {
  root: string;
  /** Names of the native commands called, in order. */
  commandLog: string[];
  /** Closes every connection and removes the accounts folder. */
  dispose(): void;
}

/** The application data folder of this worker's harness. */
export function harnessAppDataFolder(): string {
  const harnesses = inject("harnesses");
  const harness = harnesses[(Number(process.env.VITEST_POOL_ID ?? "1") - 1) % harnesses.length];
  return join(harness.folders.data, "fr.corvalinde.desktop");
}

export function createNodeDataHost(): NodeDataHost {
  const root = harnessAppDataFolder();
  const commandLog: string[] = [];
  const onHarness = process.env.CORVALINDE_DATA_BACKEND !== "node";
  const sql = createBetterSqliteOpener(root);
  return {
    ...bridgeDataHost,
    isDesktopRuntime: () => true,
    root,
    commandLog,
    ...(onHarness
      ? {}
      : {
          openSql: sql.open,
          configDir: async () => root,
          joinPath: async (...parts: string[]) => join(...parts),
          makeDirectory: async (path: string) => {
            mkdirSync(join(root, path), { recursive: true });
          },
          exists: async (path: string) => existsSync(join(root, path)),
        }),
    command: <T,>(name: string, args: Record<string, unknown>) => {
      commandLog.push(name);
      return bridgeDataHost.command<T>(name, args);
    },
    dispose() {
      sql.closeAll();
      rmSync(join(root, "accounts"), { recursive: true, force: true });
    },
  };
}
