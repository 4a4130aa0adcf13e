// Starts one harness per Vitest worker; each worker finds its own through
// the provided list and VITEST_POOL_ID.
import type { TestProject } from "vitest/node";

import { startHarness } from "./harness.mjs";

export default async function setup(project: TestProject) {
  const workers = Math.max(1, Number(project.config.maxWorkers) || 1);
  const harnesses = await Promise.all(Array.from({ length: workers }, () => startHarness()));
  project.provide(
    "harnesses",
    harnesses.map((h) => ({ url: h.url, token: h.token, home: h.home, pid: h.pid, folders: h.folders })),
  );
  return async () => {
    await Promise.all(harnesses.map((h) => h.stop()));
  };
}

declare module "vitest" {
  export interface ProvidedContext {
    harnesses: { url: string; token: string; home: string; pid: number; folders: { data: string; state: string; config: string } }[];
  }
}
