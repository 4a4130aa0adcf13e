// Timings printed for the record, not asserted: the backup export of an
// account holding 1 GB of photos (256 files of 4 MiB) through the harness's
// real services, beside `cp` of the same files into one folder.
// Run: npx vitest run --config tests/bench/vitest.config.ts tests/bench/backupExport

import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { randomFillSync } from "node:crypto";
import { describe, it } from "vitest";
import { withTransaction } from "../../ui/data/db/transaction";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../ui/data/testing/repoTestEnv";
import { createLocalBackup } from "../../ui/settings/backup/backupExport";

const COUNT = 256;
const SIZE = 4 * 1024 * 1024;
const T = "2025-01-01T00:00:00.000Z";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const load = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

describe("backup export", () => {
  it("prints the export of 1 GB of photos beside cp", { timeout: 900_000 }, async () => {
    const bytes = Buffer.alloc(SIZE);
    const paths: string[] = [];
    for (let n = 0; n < COUNT; n++) {
      randomFillSync(bytes);
      paths.push(env.writeAccountFile(`photos/p${n}.jpg`, ""));
      writeFileSync(paths[n], bytes);
    }
    await withTransaction(env.db, async (tx) => {
      await tx.runAsync("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p', 'Banc', ?, ?)", [T, T]);
      for (const [n, path] of paths.entries()) {
        await tx.runAsync("INSERT INTO photos (id, project_id, local_uri, file_name, created_at, updated_at) VALUES (?, 'p', ?, ?, ?, ?)", [`ph${n}`, path, `p${n}.jpg`, T, T]);
      }
    });
    const target = `${env.root}/cp-target`;
    const rounds: Array<{ cp: number; exported: number }> = [];
    for (let round = 0; round < 3; round++) {
      rmSync(target, { recursive: true, force: true });
      mkdirSync(target);
      let started = performance.now();
      execFileSync("cp", [...paths, target]);
      const cp = performance.now() - started;
      started = performance.now();
      const { path } = await createLocalBackup();
      const exported = performance.now() - started;
      rounds.push({ cp, exported });
      console.log(
        `round ${round + 1}: cp ${cp.toFixed(0)} ms, export ${exported.toFixed(0)} ms (${(statSync(path).size / 1024 / 1024).toFixed(0)} MiB archive), ` +
          `export speed / cp speed ${(cp / exported).toFixed(2)}x (target 0.8x), load ${load()}`,
      );
    }
    const best = rounds.reduce((a, b) => (b.cp / b.exported > a.cp / a.exported ? b : a));
    console.log(`best: ${(best.cp / best.exported).toFixed(2)}x; ${((COUNT * SIZE) / 1024 / 1024 / (best.exported / 1000)).toFixed(0)} MiB/s exported`);
  });
});
