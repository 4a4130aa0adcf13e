import { defineConfig } from "vitest/config";
import base from "../../vitest.config";

// The page-side benchmarks: Vitest files under tests/bench, against the
// harness like the other page tests. They print figures and assert nothing.
// Run: npx vitest run --config tests/bench/vitest.bench.config.ts
export default defineConfig({
  ...base,
  test: { ...base.test, include: ["tests/bench/**/*.bench.test.ts"], maxWorkers: 1, testTimeout: 600_000, hookTimeout: 600_000 },
});
