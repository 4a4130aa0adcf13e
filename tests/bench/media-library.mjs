// The media library in Chromium on the harness and the fake cloud, for a
// small and a large account of the same shape (largeAccount.mjs: 1,400 and
// 21,000 photos): the time from the click on "Médias" to the summary line
// ("N élément(s)") and the first row drawn (the frame after both are in the
// page), and the page's JavaScript heap after a collection, with the rows
// shown and again after scrolling to the end of the table. The harness is
// build/corvalinde-harness ("after"); CORVALINDE_BEFORE_HARNESS names an
// earlier build ("before"), opened beside it on the same cloud with the same
// account, the rounds taken in turn so that both see the same load. Prints
// medians beside their targets with the load; asserts nothing. Run in a
// network namespace of your own (the fake cloud's port 8000):
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a tests/secret-service.sh node tests/bench/media-library.mjs'
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { openProgram } from "../e2e/chromium.mjs";
import { findAccountFolder } from "../e2e/mediaAccount.mjs";
import { seedAccount } from "./largeAccount.mjs";
import { load, median, ROUNDS } from "./compare.mjs";

const ACCOUNTS = [
  ["small", 1 / 15],
  ["large", 1],
];
const mb = (bytes) => (bytes / 1_048_576).toFixed(1);

/** Seeds the signed-in account's database (in WAL, beside the program's connection) and files. */
async function seed(folder, scale) {
  const statements = [];
  const account = await seedAccount(async (sql) => statements.push(sql), folder, scale);
  const script = join(mkdtempSync(join(tmpdir(), "corvalinde-seed-")), "seed.sql");
  writeFileSync(script, [".timeout 30000", "BEGIN;", ...statements, "COMMIT;"].join("\n"));
  const db = readdirSync(folder).find((name) => name.endsWith(".db"));
  execFileSync("sqlite3", [join(folder, db)], { input: `.read ${script}\n` });
  rmSync(script, { force: true });
  return account;
}

async function heapUsed(cdp) {
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Runtime.getHeapUsage")).usedSize;
}

const BUILDS = [...(process.env.CORVALINDE_BEFORE_HARNESS ? [["before", process.env.CORVALINDE_BEFORE_HARNESS]] : []), ["after", undefined]];

/** A build's program, signed in to the demo account, its account seeded. */
async function openSeeded(binary, scale) {
  const program = await openProgram("/login", { binary });
  const { page, context, harness } = program;
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  const nav = page.getByRole("navigation", { name: "Navigation principale" });
  await nav.waitFor({ timeout: 30_000 });
  const account = await seed(findAccountFolder(harness.home), scale);
  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  return { program, page, nav, cdp, account };
}

/** One opening of the library: ms from the click to the frame with the summary line and the first row. */
async function openLibrary({ page, nav }) {
  await nav.getByRole("link", { name: "Accueil" }).click();
  await page.getByRole("heading", { level: 2, name: /^Bonjour/ }).waitFor();
  // Timed in the page: the locator's polling would add up to half a second.
  await page.evaluate(() => {
    const clicked = performance.now();
    const shown = () => document.querySelector('table tbody tr[aria-rowindex="2"]') && /\d+ élément\(s\)/.test(document.body.textContent ?? "");
    const observer = new MutationObserver(() => {
      if (!shown()) return;
      observer.disconnect();
      requestAnimationFrame(() => (window.firstRowMs = performance.now() - clicked));
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    window.firstRowMs = null;
  });
  await nav.getByRole("link", { name: "Médias" }).click();
  await page.waitForFunction(() => window.firstRowMs !== null, null, { timeout: 120_000 });
  return Math.round(await page.evaluate(() => window.firstRowMs));
}

const results = [];
for (const [size, scale] of ACCOUNTS) {
  const cloud = await startFakeCloud({ port: 8000, demo: true });
  const opened = [];
  try {
    for (const [label, binary] of BUILDS) opened.push({ label, ...(await openSeeded(binary, scale)), firstRows: [], loads: [] });
    for (let round = 0; round < ROUNDS; round++) {
      for (const build of opened) {
        build.firstRows.push(await openLibrary(build));
        build.loads.push(load());
      }
    }
    for (const build of opened) {
      const { page, cdp } = build;
      await page.waitForTimeout(1500); // the thumbnails in view
      const heapShown = await heapUsed(cdp);
      await page.locator(".app-content").evaluate((content) => content.scrollTo(0, content.scrollHeight));
      await page.waitForTimeout(1500);
      const rowsDrawn = await page.locator("table tbody tr[aria-rowindex]").count();
      results.push({ size, label: build.label, account: build.account, firstRows: build.firstRows, loads: build.loads, heapShown, heapScrolled: await heapUsed(cdp), rowsDrawn });
    }
  } finally {
    for (const build of opened) await build.program.close();
    await cloud.close();
  }
}

console.log(`[bench] media library in Chromium (${ROUNDS} rounds; ms from the click on "Médias" to the summary line and the first row drawn)`);
for (const f of results) {
  const a = f.account;
  console.log(`  ${f.size} (${f.label}): ${a.projects} projects, ${a.meetings} meetings, ${a.observations} observations, ${a.photos} photos`);
  console.log(`    summary and first rows: median ${median(f.firstRows)} ms (target <= 1500 ms at 21,000 photos; rounds ${f.firstRows.join(", ")}; load ${f.loads.map((l) => l.toFixed(1)).join(", ")})`);
  console.log(`    JS heap: ${mb(f.heapShown)} MB with the rows shown, ${mb(f.heapScrolled)} MB scrolled to the end (${f.rowsDrawn} rows drawn) (target < 150 MB)`);
}
