// Measures the real window against the fake cloud: program start to the
// sign-in form painted on the screen (read from the X server) and present
// in the page, the phases of the page's part (see PAGE_PHASES), sign-in to
// the home page's greeting shown, and with the home page shown the memory of
// the program and its web processes, each physical page counted once (and
// their resident sum). Beside it, the floor: each program and a bare GTK +
// WebKitGTK window with a two-field form (bare-window.c, built here)
// started alone, as a person starts them, to the form's button painted; the
// bare window drawn both ways (WebKit's default, and without GL as the
// program draws where GL is only the software renderer). Five rounds; each
// round starts every compared program in turn (see compare.mjs), so
// "before", "after" and the bare window see the same load. Prints medians
// beside their targets; asserts nothing.
// Run (own network namespace for the cloud's port 8000):
//   CORVALINDE_BEFORE=/path/to/earlier/corvalinde xvfb-run -a -s "-screen 0 1600x1000x24" \
//     tests/secret-service.sh node tests/bench/window-start.mjs
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";
import { descendants, load, median, printFigure, programsToCompare, ROUNDS, uniqueResidentMb, whenScreenShows } from "./compare.mjs";

// The sign-in button's colour; the form's button alone shows thousands of
// its pixels (the loading spinner, a few hundred).
const BUTTON_COLOUR = "0b3456";
const BUTTON_PIXELS = 4000;

/** Polls in the page every 5 ms until `test` holds; gives the moment (epoch ms). */
const whenShown = (test) => `
  const done = arguments[arguments.length - 1];
  const poll = () => (${test}) ? done(performance.timeOrigin + performance.now()) : setTimeout(poll, 5);
  poll();`;

const SIGN_IN_FORM = `[...document.querySelectorAll("button")].some((b) => b.textContent === "Se connecter")`;
const GREETING = `[...document.querySelectorAll("h2")].some((h) => h.textContent.startsWith("Bonjour"))`;

// Where the page's part of the start goes: the moment its navigation began
// (the web process started; epoch ms), then from there the page's own file
// received, its scripts evaluated (DOMContentLoaded: module scripts run
// before it) and its first contentful paint.
const PAGE_PHASES = `
  const nav = performance.getEntriesByType("navigation")[0];
  const paint = performance.getEntriesByType("paint").find((p) => p.name === "first-contentful-paint");
  return { navigation: performance.timeOrigin, received: nav.responseEnd, scripts: nav.domContentLoadedEventEnd, firstPaint: paint ? paint.startTime : NaN };`;

const residentMb = (pid) => Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

/** Signs out (the refresh token is kept in the session's keyring, which every run shares), then closes. */
async function signOutAndClose(session) {
  await session.clickXPath(`//button[@title="Déconnexion"]`);
  await session.waitForXPath(`//button[normalize-space(.)="Se connecter"]`);
  await session.close();
}

/** One start of `binary`: to the form painted and in the page, sign-in to home, memory at home. */
async function oneRound({ binary, env }) {
  const painted = whenScreenShows(BUTTON_COLOUR, BUTTON_PIXELS);
  const roundLoad = load();
  const session = await startProgramSession({ binary, env, startDrawing: true });
  try {
    const inPage = (await session.executeAsync(whenShown(SIGN_IN_FORM))) - session.startedAt;
    const onScreen = (await painted) - session.startedAt;
    const phases = await session.execute(PAGE_PHASES);
    await session.typeXPath(`//label[contains(., "Email")]//input`, DEMO_ACCOUNT.email);
    await session.typeXPath(`//label[contains(., "Mot de passe")]//input`, DEMO_ACCOUNT.password);
    const toHome = await session.executeAsync(`
      const done = arguments[0];
      const submit = [...document.querySelectorAll("button")].find((b) => b.textContent === "Se connecter");
      const started = performance.now();
      submit.click();
      const poll = () => (${GREETING}) ? done(performance.now() - started) : setTimeout(poll, 5);
      poll();`);
    // Memory with the home page shown, once the counts have settled.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const host = session.programPid();
    const pids = [host, ...descendants(host)];
    const memory = { unique: uniqueResidentMb(pids), resident: pids.reduce((sum, pid) => sum + residentMb(pid), 0) };
    await signOutAndClose(session);
    return { onScreen, inPage, toHome, memory, phases: { ...phases, navigation: phases.navigation - session.startedAt }, load: roundLoad };
  } catch (error) {
    await session.close().catch(() => undefined);
    throw error;
  }
}

/** Builds the bare window; gives its path. */
function buildBareWindow() {
  const output = join(mkdtempSync(join(tmpdir(), "corvalinde-bare-")), "bare-window");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", output, join(dirname(fileURLToPath(import.meta.url)), "bare-window.c"), ...flags]);
  return output;
}

/**
 * Starts `binary` alone with fresh XDG folders, as a person starts it: the
 * time (ms) from its start to the sign-in button painted on screen; then
 * ends it and waits for its window to go.
 */
async function startAlone({ binary, args = [], env }) {
  const home = mkdtempSync(join(tmpdir(), "corvalinde-alone-"));
  const painted = whenScreenShows(BUTTON_COLOUR, BUTTON_PIXELS, 20_000);
  const roundLoad = load();
  const startedAt = Date.now();
  const child = spawn(binary, args, {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state"), XDG_CONFIG_HOME: join(home, "config"), ...env },
    stdio: "ignore",
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  try {
    return { onScreen: (await painted) - startedAt, load: roundLoad };
  } finally {
    child.kill("SIGTERM");
    await exited;
    rmSync(home, { recursive: true, force: true });
  }
}

const bareWindow = buildBareWindow();
const alone = [
  ...programsToCompare(),
  { label: "bare", binary: bareWindow },
  { label: "bare no GL", binary: bareWindow, args: ["--no-gl"] },
];

const cloud = await startFakeCloud({ port: 8000, demo: true });
const programs = programsToCompare();
const rounds = Object.fromEntries(programs.map(({ label }) => [label, []]));
const aloneRounds = Object.fromEntries(alone.map(({ label }) => [label, []]));
try {
  for (let round = 0; round < ROUNDS; ++round) {
    for (const program of alone) aloneRounds[program.label].push(await startAlone(program));
    for (const program of programs) rounds[program.label].push(await oneRound(program));
  }
} finally {
  await cloud.close();
}

const figureOf = (all, pick) => Object.fromEntries(Object.entries(all).map(([label, runs]) => [label, runs.map((r) => ({ value: pick(r), load: r.load }))]));
const figure = (pick) => figureOf(rounds, pick);
const withinBare = (label) => (1.15 * median(aloneRounds[label].map((r) => r.onScreen))).toFixed(0);
printFigure(
  "started alone: start to the sign-in form painted on screen",
  `1000 ms, or 1.15 x the bare window = ${withinBare("bare")} ms; drawn without GL ${withinBare("bare no GL")} ms`,
  "ms",
  figureOf(aloneRounds, (r) => r.onScreen),
);
printFigure("under the driver: start to the sign-in form painted on screen", "1000 ms", "ms", figure((r) => r.onScreen));
printFigure("start to the sign-in form in the page", "-", "ms", figure((r) => r.inPage));
printFigure("under the driver: start to the page's navigation (host and web process started)", "-", "ms", figure((r) => r.phases.navigation));
printFigure("  from the navigation to the page's own file received", "-", "ms", figure((r) => r.phases.received));
printFigure("  from the navigation to its scripts evaluated (DOMContentLoaded)", "-", "ms", figure((r) => r.phases.scripts));
printFigure("  from the navigation to its first contentful paint", "-", "ms", figure((r) => r.phases.firstPaint));
printFigure("sign-in to the home page's greeting", "500 ms", "ms", figure((r) => r.toHome));
printFigure("memory at home, each page counted once", "250 MB", "MB", figure((r) => r.memory.unique));
printFigure("memory at home, resident sum", "-", "MB", figure((r) => r.memory.resident));
