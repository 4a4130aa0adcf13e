// The data store's benchmarks: Vitest against the harness's real services,
// one file at a time so the figures do not compete. They print figures and
// assert nothing about time. Run: npx vitest run --config tests/bench/vitest.config.ts
import { defineConfig } from "vitest/config";
import base from "../../vitest.config.js";

export default defineConfig({
  ...base,
  test: {
    ...base.test,
    include: ["tests/bench/**/*.bench.test.ts"],
    maxWorkers: 1,
    testTimeout: 300_000,
  },
});
