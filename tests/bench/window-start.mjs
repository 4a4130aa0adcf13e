// Measures the real window against the fake cloud: program start to the
// sign-in form painted on the screen (read from the X server) and present
// in the page, sign-in to the home page's greeting shown, and with the home
// page shown the memory of the program and its web processes, each physical
// page counted once (and their resident sum). Five rounds; each round starts
// every compared program in turn (see compare.mjs), so "before" and "after"
// see the same load. Prints medians beside their targets; asserts nothing.
// Run (own network namespace for the cloud's port 8000):
//   CORVALINDE_BEFORE=/path/to/earlier/corvalinde xvfb-run -a -s "-screen 0 1600x1000x24" \
//     tests/secret-service.sh node tests/bench/window-start.mjs
import { readFileSync } from "node:fs";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";
import { descendants, load, printFigure, programsToCompare, ROUNDS, uniqueResidentMb, whenScreenShows } from "./compare.mjs";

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
    return { onScreen, inPage, toHome, memory, load: roundLoad };
  } catch (error) {
    await session.close().catch(() => undefined);
    throw error;
  }
}

const cloud = await startFakeCloud({ port: 8000, demo: true });
const programs = programsToCompare();
const rounds = Object.fromEntries(programs.map(({ label }) => [label, []]));
try {
  for (let round = 0; round < ROUNDS; ++round) {
    for (const program of programs) rounds[program.label].push(await oneRound(program));
  }
} finally {
  await cloud.close();
}

const figure = (pick) => Object.fromEntries(Object.entries(rounds).map(([label, runs]) => [label, runs.map((r) => ({ value: pick(r), load: r.load }))]));
printFigure("start to the sign-in form painted on screen", "1000 ms", "ms", figure((r) => r.onScreen));
printFigure("start to the sign-in form in the page", "-", "ms", figure((r) => r.inPage));
printFigure("sign-in to the home page's greeting", "500 ms", "ms", figure((r) => r.toHome));
printFigure("memory at home, each page counted once", "250 MB", "MB", figure((r) => r.memory.unique));
printFigure("memory at home, resident sum", "-", "MB", figure((r) => r.memory.resident));
