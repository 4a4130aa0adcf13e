import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The built pages go to dist/, which the host embeds at build time.
export default defineConfig({
  root: "ui",
  plugins: [react()],
  publicDir: "public",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // No inline scripts or module-preload polyfill: the policy allows 'self' scripts only.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
});
