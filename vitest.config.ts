import { defineConfig } from "vitest/config";

export default defineConfig({
  test: { include: ["ui/**/*.test.{ts,tsx}", "tests/fake-cloud/**/*.test.ts"] },
});
