import { fileURLToPath } from "node:url";

import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

const ui = (file: string) => fileURLToPath(new URL(`./ui/${file}`, import.meta.url));

/**
 * Puts the page's first script (ui/boot.ts, an entry of its own) ahead of
 * the main module, with preload links for what it imports: the browser runs
 * it as soon as it is there, while the larger main module is still being
 * fetched and parsed. Vite would fold every script of the page into one
 * module, so the tag is written here.
 */
function firstScript(): Plugin {
  return {
    name: "corvalinde-first-script",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        const mainScript = /<script type="module"/.exec(html);
        if (!mainScript) throw new Error("index.html has no module script");
        let tags = `<script type="module" src="/boot.ts"></script>\n    `;
        if (context.bundle) {
          const boot = Object.values(context.bundle).find((file) => file.type === "chunk" && file.isEntry && file.name === "boot");
          if (!boot || boot.type !== "chunk") throw new Error("the boot entry is missing from the bundle");
          const preloads = boot.imports
            .filter((file) => !html.includes(`href="/${file}"`))
            .map((file) => `<link rel="modulepreload" crossorigin href="/${file}">\n    `)
            .join("");
          tags = `<script type="module" crossorigin src="/${boot.fileName}"></script>\n    ${preloads}`;
        }
        return html.slice(0, mainScript.index) + tags + html.slice(mainScript.index);
      },
    },
  };
}

// The built pages go to dist/, which the host embeds at build time.
export default defineConfig({
  root: "ui",
  plugins: [react(), firstScript()],
  publicDir: "public",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // No inline scripts or module-preload polyfill: the policy allows 'self' scripts only.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // ASCII output: one character beyond Latin-1 (an ellipsis) makes WebKit keep a
    // whole script as 16-bit text, twice its size.
    rolldownOptions: { input: { index: ui("index.html"), boot: ui("boot.ts") }, output: { charset: "ascii" } },
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
});
