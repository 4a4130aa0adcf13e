// The backup section in Chromium on the harness, with three photos of 60 MiB
// as the account's only files: the longest time the page's thread kept a timer
// waiting while a local backup was created, then while it was restored (a
// click waits as long; target under 100 ms), with the time each took.
// CORVALINDE_BEFORE_SOURCE names the source folder of an earlier version
// ("before"): its page is bundled from there and opened beside this one on
// the same harness build, the rounds taken in turn. Prints medians with the
// load; asserts nothing. A last restore leaves a screenshot of its progress
// in test-results/backup-restore-progress.png. Run in a network namespace of your own:
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a tests/secret-service.sh node tests/bench/backup-page.mjs'
import { execFileSync } from "node:child_process";
import { randomFillSync } from "node:crypto";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { openProgram } from "../e2e/chromium.mjs";
import { bundleForPage } from "../e2e/pageBundle.mjs";
import { load, median, ROUNDS } from "./compare.mjs";

const BIG = 60 * 1024 * 1024;
const SOURCES = [...(process.env.CORVALINDE_BEFORE_SOURCE ? [["before", process.env.CORVALINDE_BEFORE_SOURCE]] : []), ["after", undefined]];

/** A page of the section on a fresh account with the three large photos. */
async function openSection(source) {
  const bundle = await bundleForPage("tests/e2e/backupSection.entry.tsx", source);
  const program = await openProgram();
  await program.page.evaluate(bundle);
  const root = await program.page.evaluate(() => window.backupSection.mount("42"));
  const db = join(root, readdirSync(root).find((name) => name.endsWith(".db")));
  const inserts = [0, 1, 2].map((i) => {
    const path = join(root, `photos/large-${i}.jpg`);
    writeFileSync(path, randomFillSync(Buffer.alloc(BIG)));
    return `INSERT INTO photos (id, project_id, local_uri, file_name, is_included_in_report, created_at, updated_at) SELECT 'large-${i}', id, '${path}', 'large-${i}.jpg', 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM projects LIMIT 1;`;
  });
  // The forty small photos go: with them the archive would pass the restore's 200 MB limit.
  for (const name of readdirSync(join(root, "photos"))) if (name.startsWith("facade-")) rmSync(join(root, "photos", name));
  execFileSync("sqlite3", [db], { input: `.timeout 30000\nDELETE FROM photos;\n${inserts.join("\n")}\n` });
  return { program, root };
}

/** Clicks `name` (and the confirmation when given), waits for `done`; the longest wait of the page's thread meanwhile and the time taken. */
async function timed(page, name, confirm, done) {
  await page.evaluate(() => {
    window.longestWait = 0;
    window.watching = true;
    let last = performance.now();
    const tick = () => {
      window.longestWait = Math.max(window.longestWait, performance.now() - last);
      last = performance.now();
      if (window.watching) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
  });
  const started = performance.now();
  await page.getByRole("button", { name, exact: true }).click();
  if (confirm) await page.getByRole("dialog").getByRole("button", { name: confirm, exact: true }).click();
  await page.getByText(done).or(page.getByRole("alert")).waitFor({ timeout: 300_000 });
  const took = Math.round(performance.now() - started);
  const alert = await page.getByRole("alert").allTextContents();
  if (alert.length > 0) throw new Error(alert.join(" "));
  const longestWait = Math.round(await page.evaluate(() => ((window.watching = false), window.longestWait)));
  return { took, longestWait };
}

const opened = [];
try {
  for (const [label, source] of SOURCES) {
    opened.push({ label, ...(await openSection(source)), exports: [], restores: [], loads: [] });
    console.log(`  ${label}: opened`);
  }
  for (let round = 0; round < ROUNDS; round++) {
    for (const build of opened) {
      const { page } = build.program;
      build.exports.push(await timed(page, "Créer une sauvegarde locale", null, /^Sauvegarde créée :/));
      console.log(`  ${build.label} round ${round + 1}: export`, build.exports.at(-1));
      build.restores.push(await timed(page, "Importer la dernière sauvegarde locale", "Importer", /^Dernière sauvegarde importée :/));
      build.loads.push(load());
      console.log(`  ${build.label} round ${round + 1}: restore`, build.restores.at(-1));
      for (const name of readdirSync(join(build.root, "exports"))) rmSync(join(build.root, "exports", name), { force: true });
    }
  }
  // One more restore on the last build, with its progress block on a screenshot while it runs.
  const { program: { page }, root } = opened.at(-1);
  await timed(page, "Créer une sauvegarde locale", null, /^Sauvegarde créée :/);
  await page.getByRole("button", { name: "Importer la dernière sauvegarde locale", exact: true }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Importer", exact: true }).click();
  await page.getByText(/^Restauration/).waitFor();
  mkdirSync("test-results", { recursive: true });
  await page.screenshot({ path: "test-results/backup-restore-progress.png" });
  await page.getByText(/^Dernière sauvegarde importée :/).or(page.getByRole("alert")).waitFor({ timeout: 300_000 });
  for (const name of readdirSync(join(root, "exports"))) rmSync(join(root, "exports", name), { force: true });
  console.log("  screenshot of the restore's progress: test-results/backup-restore-progress.png");
} finally {
  for (const build of opened) await build.program.close();
}

const figure = (runs) => `longest wait of the page's thread: median ${median(runs.map((r) => r.longestWait))} ms (target < 100 ms; rounds ${runs.map((r) => r.longestWait).join(", ")}); took median ${median(runs.map((r) => r.took))} ms`;
console.log(`[bench] backup with three photos of 60 MiB in Chromium (${ROUNDS} rounds)`);
for (const build of opened) {
  console.log(`  ${build.label}: export: ${figure(build.exports)}`);
  console.log(`  ${build.label}: restore: ${figure(build.restores)} (load ${build.loads.map((l) => l.toFixed(1)).join(", ")})`);
}
