// Timings printed for the record, not asserted: the restore of accounts of
// 2,000 to 20,000 photo rows, each with its small file, through the
// harness's real services; the time per 1,000 rows should stay flat as the
// account grows (the matching of entries to rows is by an index of names).
// Run: npx vitest run --config tests/bench/vitest.config.ts tests/bench/backupRestore

import { readFileSync, rmSync } from "node:fs";
import { describe, it } from "vitest";
import { withTransaction } from "../../ui/data/db/transaction";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../ui/data/testing/repoTestEnv";
import { createLocalBackup } from "../../ui/settings/backup/backupExport";
import { importBackupArchive } from "../../ui/settings/backup/backupRestore";
import { countingCalls } from "./bridgeCalls";

const SIZES = (process.env.RESTORE_SIZES ?? "2000,5000,10000,20000").split(",").map(Number);
const T = "2025-01-01T00:00:00.000Z";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

describe("backup restore", () => {
  it("prints the time per 1,000 rows of restores of 2,000 to 20,000 photos with their files", { timeout: 1_800_000 }, async () => {
    let made = 0;
    await env.db.runAsync("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p', 'Banc', ?, ?)", [T, T]);
    for (const size of SIZES) {
      const paths: string[] = [];
      for (; made < size; made++) paths.push(env.writeAccountFile(`photos/p${made}.jpg`, `photo ${made} `.repeat(64)));
      await withTransaction(env.db, async (tx) => {
        const rows = paths.map((path, i) => [`ph${made - paths.length + i}`, path, `p${made - paths.length + i}.jpg`, T, T]);
        await tx.runRowsAsync("INSERT INTO photos (id, project_id, local_uri, file_name, created_at, updated_at) VALUES (?, 'p', ?, ?, ?, ?)", rows);
      });
      const { path } = await createLocalBackup();
      const started = performance.now();
      const { calls } = await countingCalls(() => importBackupArchive(path));
      const ms = performance.now() - started;
      const busiest = [...calls].sort((a, b) => b[1].ms - a[1].ms).slice(0, 4);
      console.log(`  calls: ${busiest.map(([command, { count, ms: spent }]) => `${command} ${count} (${spent.toFixed(0)} ms)`).join(", ")}`);
      console.log(`${size} rows with their files: restore ${(ms / 1000).toFixed(1)} s, ${(ms / (size / 1000)).toFixed(0)} ms per 1,000 rows; load ${load()}`);
      rmSync(path);
    }
  });
});
