// Benchmarks that need the harness (its real SQL service): the same setup as
// the test suites, but only the files here, and outside `scripts/test`.
// Run: unshare -n bash -c 'ip link set lo up; npx vitest run -c tests/bench/vitest.config.ts'
import { defineConfig } from "vitest/config";
import base from "../../vitest.config";

export default defineConfig({
  ...base,
  test: { ...base.test, include: ["tests/bench/**/*.bench.test.ts"], testTimeout: 600_000, maxWorkers: 1 },
});
