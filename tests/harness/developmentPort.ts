// The loopback development port is the one plain-http address that the
// host's HTTP scope allows, so test files that serve on it take turns: each
// waits until the port is free.
import type { Server } from "node:http";

export const DEVELOPMENT_ORIGIN = "http://127.0.0.1:8000";

/** Time a file may wait for the port (pass it to the hook that listens). */
export const DEVELOPMENT_PORT_WAIT_MS = 90_000;

/** Listens on 127.0.0.1:8000, waiting while another test file holds it; fails on any other error. */
export async function listenOnDevelopmentPort(server: Server): Promise<void> {
  const deadline = Date.now() + DEVELOPMENT_PORT_WAIT_MS - 5_000;
  for (;;) {
    try {
      await new Promise<void>((resolve, reject) => {
        server.once("error", reject);
        server.listen(8000, "127.0.0.1", () => {
          server.off("error", reject);
          resolve();
        });
      });
      return;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== "EADDRINUSE" || Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

/** Stops serving and drops the open connections, freeing the port for the next file. */
export async function closeDevelopmentServer(server: Server): Promise<void> {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
}
