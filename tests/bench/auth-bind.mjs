// Measures, in the real window against the fake cloud, the binding of the
// signed-in user's database at start-up (the stored sign-in restored): from
// the moment the cloud answers GET /api/me to the binding's end, the page's
// performance mark "account-db-bound" (set before the synchronisation starts,
// so its writes are not counted), for a new account (database created at its
// last version) and for a second start (up to date); also from program start
// to bound. Five rounds, medians.
// Prints figures; asserts nothing. Run (own network namespace, port 8000):
//   unshare -n bash -c 'ip link set lo up; xvfb-run -a tests/secret-service.sh node tests/bench/auth-bind.mjs'
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { startDevelopmentCloud } from "../fake-cloud/development-port.mjs";
import { leaveStoredSignIn, schemaVersion, until } from "../smoke/signed-in.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";

const ROUNDS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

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

/** Starts the program in `home` and times its start-up binding; the session is closed afterwards. */
async function timedStart(home) {
  // Requests are told apart by their number: the cloud's log keeps only the latest ones.
  const before = (await control.requests()).at(-1)?.seq ?? 0;
  const session = await startProgramSession({ home });
  try {
    const me = await until("GET /api/me", async () => (await control.requests("/api/me")).find((request) => request.seq > before));
    const answeredAt = Date.parse(me.at);
    const bound = await until("the binding to end", () => boundAt(session), 120_000);
    const version = await schemaVersion(session, relativeDb);
    if (version !== 45) throw new Error(`bound at schema version ${version}, not 45`);
    return { bind: bound - answeredAt, start: bound - session.startedAt, roundTrip: await ipcRoundTrip(session) };
  } finally {
    await session.close();
  }
}

try {
  await leaveStoredSignIn(cloud.url);
  const created = [];
  const reopened = [];
  for (let round = 0; round < ROUNDS; ++round) {
    const home = mkdtempSync(join(tmpdir(), "corvalinde-bench-bind-"));
    try {
      created.push(await timedStart(home));
      reopened.push(await timedStart(home));
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  }
  const show = (label, runs) =>
    console.log(
      `${label}: GET /api/me answered -> bound median ${median(runs.map((r) => r.bind)).toFixed(0)} ms ` +
        `(${runs.map((r) => r.bind.toFixed(0)).join(", ")}); program start -> bound median ${median(runs.map((r) => r.start)).toFixed(0)} ms`,
    );
  show("new account database (created to its last version)", created);
  show("second start (up to date)", reopened);
  const roundTrips = [...created, ...reopened].map((r) => r.roundTrip);
  console.log(`small host call round trip in the same windows: median ${median(roundTrips).toFixed(2)} ms (machine load ${loadavg()[0].toFixed(1)})`);
} finally {
  await cloud.close();
}
