// Measures whole-file reads (1, 4 and 16 MB) and writes (4 and 16 MB) through the
// file service's byte calls, in the real window (WebKitGTK) and, with
// "chromium", in Chromium against the harness. Median of 5 per figure, with
// the machine's load beside it. Prints figures; asserts nothing.
// Run: xvfb-run -a node tests/bench/file-bytes.mjs [window|chromium]
//      (CORVALINDE_PROGRAM=<binary> times another build of the program)
import { loadavg } from "node:os";

import { openProgram } from "../e2e/chromium.mjs";
import { bundleForPage } from "../e2e/pageBundle.mjs";
import { startProgramWithBundle } from "../smoke/webdriver.mjs";

const ENTRY = "tests/smoke/fileBytes.entry.ts";
const MB = 1024 * 1024;
const ROUNDS = 5;

// Runs on the page: writes the files once, then times each call ROUNDS times.
async function measure([rounds, mb]) {
  const f = window.fileBytes;
  const options = { baseDir: "AppData" };
  await f.mkdir("bench", { ...options, recursive: true });
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const figures = {};
  for (const size of [1, 4, 16]) await f.writeFile(`bench/${size}.bin`, f.pattern(size * mb, size), options);
  for (const size of [1, 4, 16]) {
    const times = [];
    for (let i = 0; i < rounds; ++i) {
      const t = performance.now();
      const bytes = await f.readFile(`bench/${size}.bin`, options);
      times.push(performance.now() - t);
      if (bytes.length !== size * mb) throw new Error(`read ${bytes.length} bytes of ${size * mb}`);
    }
    figures[`readFile ${size} MB`] = median(times);
  }
  for (const size of [4, 16]) {
    const data = f.pattern(size * mb, 9);
    const times = [];
    for (let i = 0; i < rounds; ++i) {
      const t = performance.now();
      await f.writeFile(`bench/w${size}.bin`, data, options);
      times.push(performance.now() - t);
    }
    figures[`writeFile ${size} MB`] = median(times);
  }
  return figures;
}

const where = process.argv[2] ?? "window";
const loadBefore = loadavg()[0];
let figures;
if (where === "chromium") {
  const bundle = await bundleForPage(ENTRY);
  const program = await openProgram();
  await program.page.evaluate(bundle);
  figures = await program.page.evaluate(measure, [ROUNDS, MB]);
  await program.close();
} else {
  const session = await startProgramWithBundle(ENTRY);
  await session.setTimeouts({ script: 600000 });
  figures = await session.executeAsync(`const done = arguments[arguments.length - 1];
    (${measure.toString()})(arguments[0]).then(done, (e) => done({ error: String(e && e.message || e) }));`, [[ROUNDS, MB]]);
  await session.close();
}
const load = `load ${loadBefore.toFixed(1)} → ${loadavg()[0].toFixed(1)}`;
console.log(`${where}${process.env.CORVALINDE_PROGRAM ? ` (${process.env.CORVALINDE_PROGRAM})` : ""}, median of ${ROUNDS}, ${load}`);
for (const [name, ms] of Object.entries(figures)) {
  const size = Number(name.match(/(\d+) MB/)?.[1]);
  console.log(`  ${name}: ${typeof ms === "number" ? `${ms.toFixed(0)} ms (${(size / (ms / 1000)).toFixed(0)} MB/s)` : ms}`);
}
