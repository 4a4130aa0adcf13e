// What the window benchmarks share: the programs compared (the built one,
// "after", and an earlier build given by CORVALINDE_BEFORE, "before"), taken
// in turn round by round so that both see the same machine load; medians
// printed beside their targets with the load of each round; the memory of a
// set of processes with each physical page counted once; and the moment a
// colour shows on the X server's screen.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, readSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { programBinary } from "../smoke/webdriver.mjs";

export { descendants } from "../smoke/webdriver.mjs";

/** Rounds per figure (BENCH_ROUNDS overrides it for a quick look). */
export const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

/**
 * The programs to compare: "before" (CORVALINDE_BEFORE, when set), "after"
 * (the build), and the build again under each environment of BENCH_VARIANTS
 * ("label:NAME=value;label2:NAME=value").
 */
export function programsToCompare() {
  const before = process.env.CORVALINDE_BEFORE;
  const variants = (process.env.BENCH_VARIANTS ?? "").split(";").filter(Boolean).map((variant) => {
    const [label, assignment] = variant.split(":");
    const [name, value] = assignment.split("=");
    return { label, binary: programBinary, env: { [name]: value } };
  });
  return [...(before ? [{ label: "before", binary: before }] : []), { label: "after", binary: programBinary }, ...variants];
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const load = () => loadavg()[0];

/**
 * Prints one figure: its target, then for each program the median of its
 * rounds, the rounds themselves and the load at each.
 * `runs` maps a program label to [{ value, load }].
 */
export function printFigure(name, target, unit, runs) {
  console.log(`${name} (target ${target}):`);
  for (const [label, values] of Object.entries(runs)) {
    const shown = values.map((r) => `${r.value.toFixed(0)} @${r.load.toFixed(1)}`).join(", ");
    console.log(`  ${label.padEnd(10)} median ${median(values.map((r) => r.value)).toFixed(0)} ${unit}  (rounds: value @load: ${shown})`);
  }
}

/**
 * The resident mappings of process `pid`: for each mapping with resident
 * pages, its name ("[anon]" when it has none), permissions and the physical
 * page frames it maps (/proc/<pid>/pagemap; needs root to read frame
 * numbers).
 */
export function residentMappings(pid) {
  const mappings = [];
  let current = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const header = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      current = { start: parseInt(header[1], 16), end: parseInt(header[2], 16), perms: header[3], name: header[4] || "[anon]" };
    } else if (current && /^Rss:\s+[1-9]/.test(line)) {
      mappings.push(current);
      current = null;
    }
  }
  const chunkPages = 1 << 16;
  const buffer = Buffer.alloc(chunkPages * 8);
  const fd = openSync(`/proc/${pid}/pagemap`, "r");
  try {
    for (const mapping of mappings) {
      mapping.frames = [];
      for (let page = mapping.start / 4096; page < mapping.end / 4096; page += chunkPages) {
        const count = Math.min(chunkPages, mapping.end / 4096 - page);
        const read = readSync(fd, buffer, 0, count * 8, page * 8);
        for (let i = 0; i < read / 8; ++i) {
          const entry = buffer.readBigUInt64LE(i * 8);
          if (entry >> 63n) mapping.frames.push(entry & 0x7fffffffffffffn);
        }
      }
    }
  } finally {
    closeSync(fd);
  }
  return mappings;
}

/**
 * The resident memory (MB) of the processes with each physical page counted
 * once however many of them map it.
 */
export function uniqueResidentMb(pids) {
  const frames = new Set();
  for (const pid of pids) for (const mapping of residentMappings(pid)) for (const frame of mapping.frames) frames.add(frame);
  return (frames.size * 4096) / (1024 * 1024);
}

let watcher = null;

/**
 * Starts watching the screen now; the promise gives the moment (epoch ms)
 * at which at least `minPixels` pixels of `colour` ("rrggbb") are shown,
 * or rejects after `timeoutMs`.
 */
export function whenScreenShows(colour, minPixels, timeoutMs = 60_000) {
  if (!watcher) {
    watcher = join(mkdtempSync(join(tmpdir(), "corvalinde-bench-")), "screen-watch");
    const source = join(dirname(fileURLToPath(import.meta.url)), "screen-watch.c");
    execFileSync("cc", ["-O2", "-o", watcher, source, "-lX11", "-lXext", "-lXdamage"]);
  }
  if (!existsSync(watcher)) throw new Error("screen-watch not built");
  return new Promise((resolve, reject) => {
    const child = spawn(watcher, [colour, String(minPixels), String(timeoutMs)]);
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.on("exit", (code) => (code === 0 ? resolve(Number(out.trim())) : reject(new Error(`the screen never showed ${colour}`))));
  });
}
