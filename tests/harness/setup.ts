// Per-file setup: gives the jsdom window the bridge object of this worker's
// harness, so that ui/platform reaches the real host services, and resets the
// harness's scripted stand-ins between tests.
import { afterEach, beforeEach, inject } from "vitest";

import { harnessControl } from "./harness.mjs";

const harnesses = inject("harnesses");
const poolId = Number(process.env.VITEST_POOL_ID ?? "1");
export const harness = harnesses[(poolId - 1) % harnesses.length];

if (typeof window !== "undefined") {
  window.__CORVALINDE_BRIDGE__ = Object.freeze({
    endpoint: `${harness.url}/ipc/`,
    headers: Object.freeze({ "X-Harness-Token": harness.token }),
  });
}

beforeEach(async () => {
  await harnessControl(harness, "harness.reset");
});

afterEach(() => {
  if (typeof document !== "undefined") document.body.innerHTML = "";
});
