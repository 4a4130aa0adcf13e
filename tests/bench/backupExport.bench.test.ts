// Timings printed for the record, not asserted: the backup export of an
// account holding 1 GB of photos (256 files of 4 MiB) through the harness's
// real services, beside `cp` of the same files into one folder. Five rounds,
// with the medians, the host calls the export made and the machine's load.
// Run: npx vitest run --config tests/bench/vitest.config.ts tests/bench/backupExport

import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { randomFillSync } from "node:crypto";
import { describe, it } from "vitest";
import { withTransaction } from "../../ui/data/db/transaction";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../ui/data/testing/repoTestEnv";
import { createLocalBackup } from "../../ui/settings/backup/backupExport";
import { countingCalls } from "./bridgeCalls";

const COUNT = 256;
const SIZE = 4 * 1024 * 1024;
const ROUNDS = 5;
const T = "2025-01-01T00:00:00.000Z";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
    const rounds: Array<{ cp: number; cpFlushed: number; exported: number }> = [];
    for (let round = 0; round < ROUNDS; round++) {
      mkdirSync(target);
      let started = performance.now();
      execFileSync("cp", [...paths, target]);
      const cp = performance.now() - started;
      // The export flushes its archive to the disk before it takes its name: cp then flushes too, to compare alike.
      execFileSync("sync", readdirSync(target).map((name) => `${target}/${name}`));
      const cpFlushed = performance.now() - started;
      // Each run starts with the other's copy removed, so neither waits on the other's writes going to disk.
      rmSync(target, { recursive: true, force: true });
      started = performance.now();
      // When each phase was first reported, from the start of the export.
      const phases = new Map<string, number>();
      const onProgress = ({ phase }: { phase: string }) => {
        if (!phases.has(phase.replace(/\(.*\)/, ""))) phases.set(phase.replace(/\(.*\)/, ""), performance.now() - started);
      };
      const { value: result, calls } = await countingCalls(() => createLocalBackup({ onProgress }));
      const exported = performance.now() - started;
      rounds.push({ cp, cpFlushed, exported });
      console.log(
        `round ${round + 1}: cp ${cp.toFixed(0)} ms (with its flush ${cpFlushed.toFixed(0)} ms), export ${exported.toFixed(0)} ms (${(statSync(result.path).size / 1024 / 1024).toFixed(0)} MiB archive, flushed), ` +
          `export speed / cp speed ${(cp / exported).toFixed(2)}x, / flushed cp speed ${(cpFlushed / exported).toFixed(2)}x (target 0.8x), load ${load()}`,
      );
      if (round === 0) {
        console.log(`  phases: ${[...phases].map(([phase, at]) => `${phase} at ${at.toFixed(0)} ms`).join(", ")}`);
        for (const [command, { count, ms }] of [...calls].sort((a, b) => b[1].ms - a[1].ms)) {
          console.log(`  ${command}: ${count} calls (${(count / COUNT).toFixed(2)} per photo), ${ms.toFixed(0)} ms`);
        }
      }
      rmSync(result.path);
    }
    const cp = median(rounds.map((r) => r.cp));
    const exported = median(rounds.map((r) => r.exported));
    const ratio = median(rounds.map((r) => r.cp / r.exported));
    const flushedRatio = median(rounds.map((r) => r.cpFlushed / r.exported));
    console.log(
      `median of ${ROUNDS}: cp ${cp.toFixed(0)} ms, export ${exported.toFixed(0)} ms, ratio ${ratio.toFixed(2)}x, to cp with its flush ${flushedRatio.toFixed(2)}x (target 0.8x); ` +
        `${((COUNT * SIZE) / 1024 / 1024 / (exported / 1000)).toFixed(0)} MiB/s exported; load ${load()}`,
    );
  });
});
