// Measures, in the real window against the fake cloud, the binding of the
// signed-in user's database at start-up (the stored sign-in restored): from
// the moment the cloud answers GET /api/me to the binding's end, the page's
// performance mark "account-db-bound" (set before the synchronisation starts,
// so its writes are not counted), for a new account (database created at its
// last version) and for a second start (up to date); also from program start
// to bound. Five rounds; each round runs every compared program in turn
// (see compare.mjs), so "before" and "after" see the same load. Medians
// beside their targets. Prints figures; asserts nothing. Run (own network
// namespace, port 8000):
//   CORVALINDE_BEFORE=/path/to/earlier/corvalinde xvfb-run -a tests/secret-service.sh node tests/bench/auth-bind.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { leaveStoredSignIn, schemaVersion, until } from "../smoke/signed-in.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";
import { load, printFigure, programsToCompare, ROUNDS } from "./compare.mjs";

const cloud = await startDevelopmentCloud({ demo: true });
const control = fakeCloudControl(cloud.url);
const userId = (await control.accounts())[0].id;
const relativeDb = `accounts/u${userId}/corvalinde-desktop-u${userId}.db`;

/** The wall-clock time (ms) of the page's first "account-db-bound" mark, or null before it. */
function boundAt(session) {
  return session.execute(`
    const [mark] = performance.getEntriesByName("account-db-bound");
    return mark ? performance.timeOrigin + mark.startTime : null;`);
}

/** The median round trip of a small host call from the page, in ms (timed in batches of 10: the page's clock is coarse). */
function ipcRoundTrip(session) {
  return session.executeAsync(`
    const done = arguments[0];
    (async () => {
      const batches = [];
      for (let b = 0; b < 30; ++b) {
        const t = performance.now();
        for (let i = 0; i < 10; ++i) await fetch("ipc://localhost/nope", { method: "POST", body: "{}" }).then((r) => r.text());
        batches.push((performance.now() - t) / 10);
      }
      batches.sort((a, b) => a - b);
      done(batches[15]);
    })();`);
}

/** Starts `program` in `home` and times its start-up binding; the session is closed afterwards. */
async function timedStart(program, home) {
  // Requests are told apart by their number: the cloud's log keeps only the latest ones.
  const before = (await control.requests()).at(-1)?.seq ?? 0;
  const startLoad = load();
  const session = await startProgramSession({ home, binary: program.binary, env: program.env, startDrawing: true });
  try {
    const me = await until("GET /api/me", async () => (await control.requests("/api/me")).find((request) => request.seq > before));
    const answeredAt = Date.parse(me.at);
    const bound = await until("the binding to end", () => boundAt(session), 120_000);
    const version = await schemaVersion(session, relativeDb);
    if (version !== 45) throw new Error(`bound at schema version ${version}, not 45`);
    return { bind: bound - answeredAt, start: bound - session.startedAt, roundTrip: await ipcRoundTrip(session), load: startLoad };
  } finally {
    await session.close();
  }
}

const programs = programsToCompare();
const runs = Object.fromEntries(programs.map(({ label }) => [label, { created: [], reopened: [] }]));
try {
  await leaveStoredSignIn(cloud.url);
  for (let round = 0; round < ROUNDS; ++round) {
    for (const program of programs) {
      const home = mkdtempSync(join(tmpdir(), "corvalinde-bench-bind-"));
      try {
        runs[program.label].created.push(await timedStart(program, home));
        runs[program.label].reopened.push(await timedStart(program, home));
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    }
  }
} finally {
  await cloud.close();
}

const figure = (kind, pick) => Object.fromEntries(Object.entries(runs).map(([label, r]) => [label, r[kind].map((run) => ({ value: pick(run), load: run.load }))]));
printFigure("new account: GET /api/me answered -> database bound", "300 ms", "ms", figure("created", (r) => r.bind));
printFigure("second start, up to date: GET /api/me answered -> database bound", "60 ms", "ms", figure("reopened", (r) => r.bind));
printFigure("new account: program start -> database bound", "-", "ms", figure("created", (r) => r.start));
printFigure("second start: program start -> database bound", "-", "ms", figure("reopened", (r) => r.start));
printFigure("small host call round trip in the same windows", "-", "µs", figure("reopened", (r) => r.roundTrip * 1000));
