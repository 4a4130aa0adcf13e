// The media library in Chromium on the harness and the fake cloud, for a
// small and a large account of the same shape (largeAccount.mjs: 1,400 and
// 21,000 photos): the time from the click on "Médias" to the first row
// drawn (the frame after it enters the page), and the page's JavaScript
// heap after a collection, with the rows shown and again after scrolling to
// the end of the table. The harness is build/corvalinde-harness, or
// CORVALINDE_HARNESS to time another build. Prints medians
// beside their targets with the load; asserts nothing. Run in a network
// namespace of your own (the fake cloud's port 8000):
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a tests/secret-service.sh node tests/bench/media-library.mjs'
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { openProgramOnDemoCloud } from "../e2e/chromium.mjs";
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

const results = [];
for (const [size, scale] of ACCOUNTS) {
  const program = await openProgramOnDemoCloud("/login");
  try {
    const { page, context, harness } = program;
    await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
    await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
    await page.getByRole("button", { name: "Se connecter", exact: true }).click();
    const nav = page.getByRole("navigation", { name: "Navigation principale" });
    await nav.waitFor({ timeout: 30_000 });
    const account = await seed(findAccountFolder(harness.home), scale);
    const cdp = await context.newCDPSession(page);
    await cdp.send("HeapProfiler.enable");
    const firstRow = page.locator('table tbody tr[aria-rowindex="2"]');
    const figure = { size, account, firstRows: [], loads: [], heapShown: 0, heapScrolled: 0 };
    for (let round = 0; round < ROUNDS; round++) {
      await nav.getByRole("link", { name: "Accueil" }).click();
      await page.getByRole("heading", { level: 2, name: /^Bonjour/ }).waitFor();
      // Timed in the page: the locator's polling would add up to half a second.
      await page.evaluate(() => {
        const clicked = performance.now();
        const observer = new MutationObserver(() => {
          if (!document.querySelector('table tbody tr[aria-rowindex="2"]')) return;
          observer.disconnect();
          requestAnimationFrame(() => (window.firstRowMs = performance.now() - clicked));
        });
        observer.observe(document.body, { childList: true, subtree: true });
        window.firstRowMs = null;
      });
      await nav.getByRole("link", { name: "Médias" }).click();
      await firstRow.waitFor({ timeout: 120_000 });
      await page.waitForFunction(() => window.firstRowMs !== null);
      figure.firstRows.push(Math.round(await page.evaluate(() => window.firstRowMs)));
      figure.loads.push(load());
    }
    await page.waitForTimeout(1500); // the thumbnails in view
    figure.heapShown = await heapUsed(cdp);
    await page.locator(".app-content").evaluate((content) => content.scrollTo(0, content.scrollHeight));
    await page.waitForTimeout(1500);
    figure.rowsDrawn = await page.locator("table tbody tr[aria-rowindex]").count();
    figure.heapScrolled = await heapUsed(cdp);
    results.push(figure);
  } finally {
    await program.close();
  }
}

console.log(`[bench] media library in Chromium (${ROUNDS} rounds; ms from the click on "Médias" to the first row drawn)`);
for (const f of results) {
  const a = f.account;
  console.log(`  ${f.size}: ${a.projects} projects, ${a.meetings} meetings, ${a.observations} observations, ${a.photos} photos`);
  console.log(`    first rows: median ${median(f.firstRows)} ms (target < 1500 ms at 20,000 photos; rounds ${f.firstRows.join(", ")}; load ${f.loads.map((l) => l.toFixed(1)).join(", ")})`);
  console.log(`    JS heap: ${mb(f.heapShown)} MB with the rows shown, ${mb(f.heapScrolled)} MB scrolled to the end (${f.rowsDrawn} rows drawn) (target < 150 MB)`);
}
