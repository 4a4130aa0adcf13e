// Measures the real window against the fake cloud: program start to the
// sign-in form shown, sign-in to the home page shown (median of 5 starts,
// targets 1.0 s and 0.5 s), and with the home page shown the memory of the
// program and its web processes (target 250 MB in all), with where the
// host's own memory goes. Prints figures; asserts nothing.
// Run: unshare -n bash -c 'ip link set lo up; xvfb-run -a tests/secret-service.sh node tests/bench/window-start.mjs'
import { readdirSync, readFileSync } from "node:fs";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (kb) => (kb / 1024).toFixed(0);

/** Polls in the page every 5 ms until `test` holds; gives the moment (epoch ms). */
const whenShown = (test) => `
  const done = arguments[arguments.length - 1];
  const poll = () => (${test}) ? done(performance.timeOrigin + performance.now()) : setTimeout(poll, 5);
  poll();`;

const SIGN_IN_FORM = `[...document.querySelectorAll("button")].some((b) => b.textContent === "Se connecter")`;
const GREETING = `[...document.querySelectorAll("h2")].some((h) => h.textContent.startsWith("Bonjour"))`;

function descendants(pid) {
  const direct = readdirSync(`/proc/${pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean).map(Number),
  );
  return direct.flatMap((child) => [child, ...descendants(child)]);
}

function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
  const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  return { pid, name, rssKb: field(status, "VmRSS"), pssKb: field(rollup, "Pss"), anonKb: field(rollup, "Anonymous") };
}

/** A process's resident memory by mapping: heap, anonymous, and each file (libraries), largest first. */
function residentByMapping(pid) {
  const groups = new Map();
  let current = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      current = header[1] || "[anonymous]";
      continue;
    }
    const rss = /^Rss:\s+(\d+)/.exec(line);
    const pss = /^Pss:\s+(\d+)/.exec(line);
    if (!current || (!rss && !pss)) continue;
    const group = groups.get(current) ?? { rssKb: 0, pssKb: 0 };
    if (rss) group.rssKb += Number(rss[1]);
    if (pss) group.pssKb += Number(pss[1]);
    groups.set(current, group);
  }
  return [...groups].sort((a, b) => b[1].rssKb - a[1].rssKb);
}

/** Signs out (the refresh token is kept in the session's keyring, which every run shares), then closes. */
async function signOutAndClose(session) {
  await session.clickXPath(`//button[@title="Déconnexion"]`);
  await session.waitForXPath(`//button[normalize-space(.)="Se connecter"]`);
  await session.close();
}

const cloud = await startFakeCloud({ port: 8000, demo: true });
const toForm = [];
const toHome = [];
let last = null;
for (let run = 0; run < RUNS; ++run) {
  const session = await startProgramSession();
  toForm.push((await session.executeAsync(whenShown(SIGN_IN_FORM))) - session.startedAt);
  await session.typeXPath(`//label[contains(., "Email")]//input`, DEMO_ACCOUNT.email);
  await session.typeXPath(`//label[contains(., "Mot de passe")]//input`, DEMO_ACCOUNT.password);
  const shown = await session.executeAsync(`
    const done = arguments[0];
    const submit = [...document.querySelectorAll("button")].find((b) => b.textContent === "Se connecter");
    const started = performance.now();
    submit.click();
    const poll = () => (${GREETING}) ? done(performance.now() - started) : setTimeout(poll, 5);
    poll();`);
  toHome.push(shown);
  if (run < RUNS - 1) await signOutAndClose(session);
  else last = session;
}

// Memory with the home page shown, once the counts have settled.
await new Promise((resolve) => setTimeout(resolve, 3000));
const host = last.programPid();
const processes = [host, ...descendants(host)].map(memoryOf);
const total = processes.reduce((sum, p) => ({ rssKb: sum.rssKb + p.rssKb, pssKb: sum.pssKb + p.pssKb }), { rssKb: 0, pssKb: 0 });

console.log(`start to sign-in form shown: median ${median(toForm).toFixed(0)} ms (runs ${toForm.map((t) => t.toFixed(0)).join(", ")}; target 1000 ms)`);
console.log(`sign-in to home page shown: median ${median(toHome).toFixed(0)} ms (runs ${toHome.map((t) => t.toFixed(0)).join(", ")}; target 500 ms)`);
console.log(`memory with the home page shown: ${mb(total.rssKb)} MB resident, ${mb(total.pssKb)} MB proportional (target 250 MB)`);
for (const p of processes) console.log(`  ${p.name} (${p.pid}): ${mb(p.rssKb)} MB resident, ${mb(p.pssKb)} MB proportional, ${mb(p.anonKb)} MB anonymous`);
for (const p of processes) {
  console.log(`${p.name} (${p.pid}), resident by mapping (largest ${p.pid === host ? 15 : 6}):`);
  for (const [mapping, size] of residentByMapping(p.pid).slice(0, p.pid === host ? 15 : 6)) {
    console.log(`  ${mb(size.rssKb).padStart(5)} MB rss ${mb(size.pssKb).padStart(5)} MB pss  ${mapping}`);
  }
}

await signOutAndClose(last);
await cloud.close();
