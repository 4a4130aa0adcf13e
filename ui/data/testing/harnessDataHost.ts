// The data host of the tests: the program's own host (the harness's C++ SQL,
// file and path services and native commands, over the bridge), rooted at
// the application data folder of this worker's harness, with the native
// commands it calls recorded.

import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, inject } from "vitest";
import { unbindAccountDb } from "../account/accountDb";
import { bridgeDataHost, setDataHost, type DataHost } from "../db/dataHost";

export interface HarnessDataHost extends DataHost {
  root: string;
  /** Names of the native commands called, in order. */
  commandLog: string[];
  /** Removes the accounts folder. */
  dispose(): void;
}

/** This worker's harness. */
function workerHarness() {
  const harnesses = inject("harnesses");
  return harnesses[(Number(process.env.VITEST_POOL_ID ?? "1") - 1) % harnesses.length];
}

/** The application data folder of this worker's harness. */
export function harnessAppDataFolder(): string {
  return join(workerHarness().folders.data, "fr.corvalinde.desktop");
}

/**
 * The bytes this worker's harness has written to files so far (every
 * thread's, as the kernel counts them when they reach the page cache):
 * compare two readings to weigh what one operation wrote.
 */
export function harnessWrittenBytes(): number {
  const io = readFileSync(`/proc/${workerHarness().pid}/io`, "utf8");
  return Number(/^write_bytes:\s+(\d+)/m.exec(io)![1]);
}

export function createHarnessDataHost(): HarnessDataHost {
  const root = harnessAppDataFolder();
  const commandLog: string[] = [];
  return {
    ...bridgeDataHost,
    isDesktopRuntime: () => true,
    root,
    commandLog,
    command: <T,>(name: string, args: Record<string, unknown>) => {
      commandLog.push(name);
      return bridgeDataHost.command<T>(name, args);
    },
    dispose() {
      // A write still landing from the test's last run (a database's journal)
      // can refill a folder while it is removed: the removal tries again, for
      // up to some 5 s (a loaded machine has kept one coming for over 1.5 s).
      rmSync(join(root, "accounts"), { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

/**
 * Installs a fresh harness data host before each test of the file (handed
 * to `installed`); after each, unbinds the account and removes its folder.
 */
export function useHarnessDataHostPerTest(installed: (host: HarnessDataHost) => void): void {
  let host: HarnessDataHost;
  beforeEach(() => {
    host = createHarnessDataHost();
    setDataHost(host);
    installed(host);
  });
  afterEach(async () => {
    await unbindAccountDb();
    host.dispose();
  });
}
