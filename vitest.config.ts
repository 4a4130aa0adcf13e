import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// ui/ tests run in jsdom against a real harness (real C++ services); the fake
// cloud's own tests run in node.
export default defineConfig({
  plugins: [react()],
  test: {
    include: ["ui/**/*.test.{ts,tsx}", "src/**/*.test.ts", "tests/harness/**/*.test.ts", "tests/fake-cloud/**/*.test.{ts,mjs}"],
    environment: "jsdom",
    globalSetup: ["tests/harness/globalSetup.ts"],
    setupFiles: ["tests/harness/setup.ts"],
    pool: "forks",
    maxWorkers: 4,
    testTimeout: 20000,
    hookTimeout: 20000,
  },
});
