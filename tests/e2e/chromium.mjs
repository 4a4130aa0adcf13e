// Debian's Chromium through playwright-core, with the flags this machine needs.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { chromium } from "playwright-core";

import { startFakeCloud } from "../fake-cloud/server.mjs";
import { startHarness } from "../harness/harness.mjs";

export function chromiumPath() {
  return process.env.CHROMIUM ?? execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

export const chromiumFlags = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--password-store=basic",
  ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
];

/**
 * Opens the program's page from a fresh harness (fresh data folders, unless
 * `harnessOptions` names a `home` to start again on) in Chromium. Returns
 * the page, the harness and a close function.
 */
export async function openProgram(path = "/", harnessOptions = {}) {
  const harness = await startHarness(harnessOptions);
  const profile = mkdtempSync(join(tmpdir(), "corvalinde-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1280, height: 800 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(harness.url + path);
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    await harness.stop();
  };
  return { page, harness, context, close };
}

/**
 * Serves the fake cloud with its demo account on the development port and
 * opens the program at `path` against it (as `openProgram`); `close` ends both.
 */
export async function openProgramOnDemoCloud(path = "/") {
  const cloud = await startFakeCloud({ port: 8000, demo: true });
  const program = await openProgram(path);
  const close = async () => {
    await program.close();
    await cloud.close();
  };
  return { ...program, cloud, close };
}
