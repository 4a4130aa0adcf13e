// Builds program modules into one script that a test can run inside a page
// that has the bridge (the harness page in Chromium, the real window through
// WebDriver), for services that need the web view itself (canvas decoding).
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { build } from "vite";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/**
 * The entry's code as one classic script, without imports: it runs as is
 * (for instance through page.evaluate, which the page's security policy does
 * not apply to).
 */
export async function bundleForPage(entry) {
  const output = await build({
    configFile: false,
    root,
    logLevel: "warn",
    // A library build leaves process.env alone; React reads its mode there.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(root, entry), formats: ["iife"], name: "pageBundle", fileName: () => "bundle.js" },
      rollupOptions: {
        // The libraries' "use client" lines mean nothing in one script.
        onwarn(warning, warn) {
          if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
        },
      },
    },
  });
  const [result] = Array.isArray(output) ? output : [output];
  return result.output[0].code;
}
