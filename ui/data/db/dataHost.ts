// What the data store needs of the host, in one place: the SQL service, the
// file-system and path services for the account folders, and the two native
// commands of the account database. The program uses the bridge; tests and the
// harness may install another host with `setDataHost`.

import { invoke, isDesktopRuntime } from "../../platform/bridge";
import { exists, mkdir } from "../../platform/fs";
import { appConfigDir, join } from "../../platform/path";
import { openBridgeSql, type OpenSql } from "./sqlService";

export interface DataHost {
  isDesktopRuntime(): boolean;
  /** Opens a database of the SQL service. */
  openSql: OpenSql;
  /** Absolute path of the application configuration folder. */
  configDir(): Promise<string>;
  /** The path service's join of the given parts. */
  joinPath(...parts: string[]): Promise<string>;
  /** Creates a folder (relative to the configuration folder) with its parents; an existing folder is fine. */
  makeDirectory(relativePath: string): Promise<void>;
  /** True when the path (relative to the configuration folder) exists. */
  exists(relativePath: string): Promise<boolean>;
  /** Calls a native command of the host with JSON arguments. */
  command<T>(name: string, args: Record<string, unknown>): Promise<T>;
}

export const bridgeDataHost: DataHost = {
  isDesktopRuntime,
  openSql: openBridgeSql,
  configDir: appConfigDir,
  joinPath: join,
  makeDirectory: (path) => mkdir(path, { recursive: true, baseDir: "AppConfig" }),
  exists: (path) => exists(path, { baseDir: "AppConfig" }),
  command: (name, args) => invoke(name, args),
};

let current: DataHost = bridgeDataHost;

export function getDataHost(): DataHost {
  return current;
}

/** Replaces the host (tests, harness). */
export function setDataHost(host: DataHost): void {
  current = host;
}
