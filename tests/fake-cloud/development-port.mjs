// The loopback development port, the one plain-http address that the
// program's HTTP scope allows, so every test that answers the program's cloud
// requests serves on it. Test files of one run take turns: a bind that finds
// the port taken waits and tries again. (TypeScript tests reach this module
// through tests/harness/developmentPort.ts.)
import { setTimeout as sleep } from "node:timers/promises";

import { startFakeCloud } from "./server.mjs";

export const DEVELOPMENT_PORT = 8000;
export const DEVELOPMENT_ORIGIN = `http://127.0.0.1:${DEVELOPMENT_PORT}`;

/** How long a test file may wait for the port (pass it to the hook that binds): other files hold it while they run. */
export const DEVELOPMENT_PORT_WAIT_MS = 600_000;

/**
 * Calls `bind(DEVELOPMENT_PORT)` until it no longer fails with EADDRINUSE;
 * resolves with its result. Rejects with any other failure, or with the last
 * EADDRINUSE shortly before the hook's time is up.
 */
export async function onDevelopmentPort(bind) {
  const deadline = Date.now() + DEVELOPMENT_PORT_WAIT_MS - 5_000;
  for (;;) {
    try {
      return await bind(DEVELOPMENT_PORT);
    } catch (error) {
      if (error?.code !== "EADDRINUSE" || Date.now() > deadline) throw error;
      await sleep(100 + Math.random() * 100);
    }
  }
}

/** Listens with `server` (a node:http server) on the development port, waiting for it to be free. */
export function listenOnDevelopmentPort(server) {
  return onDevelopmentPort(
    (port) =>
      new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => {
          server.off("error", reject);
          resolve();
        });
      }),
  );
}

/** Stops serving and drops the open connections, freeing the port for the next file. */
export async function closeDevelopmentServer(server) {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
}

/** Starts the fake cloud (options as startFakeCloud's) on the development port, waiting for it to be free. */
export function startDevelopmentCloud(options = {}) {
  return onDevelopmentPort((port) => startFakeCloud({ ...options, port }));
}
