// Builds program modules into one script that a test can run inside a page
// that has the bridge (the harness page in Chromium, the real window through
// WebDriver), for services that need the web view itself (canvas decoding).
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { build } from "vite";

import { openProgram } from "./chromium.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/**
 * The entry's code as one classic script, without imports: it runs as is
 * (for instance through page.evaluate, which the page's security policy does
 * not apply to). `sourceRoot` is the tree the entry and its imports are read
 * from (this one by default; a benchmark gives an earlier one).
 */
export async function bundleForPage(entry, sourceRoot = root) {
  const output = await build({
    configFile: false,
    root: sourceRoot,
    logLevel: "warn",
    // Libraries that read the mode (React) find it as in the program's build.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(sourceRoot, entry), formats: ["iife"], name: "pageBundle", fileName: () => "bundle.js" },
      rollupOptions: {
        // "use client" marks of component libraries mean nothing in one script.
        onwarn: (warning, warn) => warning.code === "MODULE_LEVEL_DIRECTIVE" || warn(warning),
      },
    },
  });
  const [result] = Array.isArray(output) ? output : [output];
  return result.output[0].code;
}

/**
 * Opens the program on the folders under `home` (see openProgram) with
 * `bundle` run in its page; `env` is given to the harness.
 */
export async function openWithBundle(bundle, home, env = {}) {
  const program = await openProgram("/", { home, env });
  await program.page.evaluate(bundle);
  return program;
}

/** The page's button named exactly `name`. */
export const button = (page, name) => page.getByRole("button", { name, exact: true });

/**
 * Resolves once the harness of `program` has ended (a crash asked with
 * CORVALINDE_HARNESS_CRASH_AT); rejects when it still runs after `ms`. The
 * timer is cleared either way, so that it does not keep the test file alive.
 */
export async function untilHarnessEnds(program, crashAt, ms = 120_000) {
  let timer;
  try {
    await Promise.race([program.harness.exited, new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`no crash at ${crashAt}`)), ms)))]);
  } finally {
    clearTimeout(timer);
  }
}
