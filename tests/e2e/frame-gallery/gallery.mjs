// Builds the test-only gallery page once (Vite, development cloud addresses)
// and opens it in Chromium on a fresh harness's origin, with the harness's
// bridge, as the program's own page would get it.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

import react from "@vitejs/plugin-react";
import { build } from "vite";

import { openProgram } from "../chromium.mjs";

const here = dirname(fileURLToPath(import.meta.url));
let built;

/** Builds the gallery into a temporary folder; resolves with that folder. */
function buildGallery() {
  built ??= (async () => {
    const outDir = mkdtempSync(join(tmpdir(), "corvalinde-gallery-"));
    process.env.VITE_CORVALINDE_CLOUD = "development";
    await build({
      configFile: false,
      root: here,
      base: "/gallery/",
      logLevel: "warn",
      plugins: [react()],
      build: { outDir, emptyOutDir: true, modulePreload: { polyfill: false } },
    });
    process.on("exit", () => rmSync(outDir, { recursive: true, force: true }));
    return outDir;
  })();
  return built;
}

const CONTENT_TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

/**
 * Saves test-results/<name>.png of the whole page: the content area scrolls
 * on its own, so the window grows to hold it for the shot.
 */
async function wholePageScreenshot(page, name) {
  const height = await page.locator(".app-content").evaluate((content) => {
    content.scrollTop = 0;
    return content.scrollHeight + 56;
  });
  await page.setViewportSize({ width: 1280, height: Math.max(800, height) });
  await page.screenshot({ path: `test-results/${name}.png` });
  await page.setViewportSize({ width: 1280, height: 800 });
}

/**
 * Opens the gallery with the given query (e.g. "view=home") on a fresh
 * harness. Returns what openProgram returns, plus `open(query)` to load
 * another view in the same page and `screenshot(name)` of the whole page.
 */
export async function openGallery(query = "") {
  const outDir = await buildGallery();
  const program = await openProgram("/");
  const { page, harness } = program;
  await page.route(
    (url) => url.pathname.startsWith("/gallery/"),
    async (route) => {
      const path = new URL(route.request().url()).pathname.slice("/gallery/".length) || "index.html";
      const file = normalize(join(outDir, path));
      if (!file.startsWith(outDir)) return route.fulfill({ status: 404 });
      const type = CONTENT_TYPES[file.slice(file.lastIndexOf("."))] ?? "application/octet-stream";
      let body = readFileSync(file);
      if (type === "text/html") {
        // The harness gives its own page the token and the bridge the same way.
        const tags = `<meta name="corvalinde-harness-token" content="${harness.token}" />\n<script src="/__corvalinde/bridge.js"></script>\n`;
        body = body.toString("utf8").replace("<script", `${tags}<script`);
      }
      await route.fulfill({ status: 200, contentType: type, body });
    },
  );
  const open = (q) => page.goto(`${harness.url}/gallery/${q ? `?${q}` : ""}`);
  await open(query);
  return { ...program, open, screenshot: (name) => wholePageScreenshot(page, name) };
}

/** Opens the gallery's fixture meeting ("Réunion n°2") and waits for its page. */
export async function openFixtureMeeting() {
  const program = await openGallery("view=meeting");
  await program.page.getByRole("heading", { level: 1, name: "Réunion n°2" }).waitFor({ timeout: 60_000 });
  return program;
}
