// Where the memory at home goes: starts the real window against the fake
// cloud, signs in, and once the home page's greeting shows, follows the
// memory of the program and its web processes (each physical page counted
// once) every half second for MEMORY_FOLLOW_MS (15 s by default). At the
// moment window-start.mjs measures (3 s after the greeting) it also prints
// each process's share and its largest mappings: a page goes to the first
// process that maps it (the program, then its children in order), so a
// library shared by all is counted in the program, and what the others show
// is their own (relocated tables, heaps). Prints figures; asserts nothing.
// Run (own network namespace for the cloud's port 8000):
//   xvfb-run -a -s "-screen 0 1600x1000x24" tests/secret-service.sh node tests/bench/memory-map.mjs
// CORVALINDE_PROGRAM picks another build; MEMORY_MAP_TOP the mappings shown per process (25).
import { readFileSync } from "node:fs";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";
import { descendants, load, residentMappings, uniqueResidentMb } from "./compare.mjs";

const FOLLOW_MS = Number(process.env.MEMORY_FOLLOW_MS ?? 15_000);
const TOP = Number(process.env.MEMORY_MAP_TOP ?? 25);
const MAP_AT_MS = 3000;
const GREETING = `[...document.querySelectorAll("h2")].some((h) => h.textContent.startsWith("Bonjour"))`;

const mb = (pages) => (pages * 4096) / (1024 * 1024);
const processName = (pid) => `${readFileSync(`/proc/${pid}/comm`, "utf8").trim()} ${pid}`;

/** A mapping's label: the file's name, or [anon], [heap], [stack]...; with its permissions. */
const mappingLabel = (mapping) => `${mapping.name.split("/").pop()} ${mapping.perms}`;

/** Gives each page to the first process mapping it; per process, its pages by mapping label. */
function attribute(pids) {
  const seen = new Set();
  return pids.map((pid) => {
    const byLabel = new Map();
    let pages = 0;
    for (const mapping of residentMappings(pid)) {
      let own = 0;
      for (const frame of mapping.frames) {
        if (seen.has(frame)) continue;
        seen.add(frame);
        ++own;
      }
      const label = mappingLabel(mapping);
      byLabel.set(label, (byLabel.get(label) ?? 0) + own);
      pages += own;
    }
    return { name: processName(pid), pages, byLabel };
  });
}

function printAttribution(shares) {
  const total = shares.reduce((sum, share) => sum + share.pages, 0);
  console.log(`memory ${MAP_AT_MS / 1000} s after the greeting, each page counted once: ${mb(total).toFixed(1)} MB`);
  for (const share of shares) {
    console.log(`  ${share.name}: ${mb(share.pages).toFixed(1)} MB`);
    const largest = [...share.byLabel].sort((a, b) => b[1] - a[1]).slice(0, TOP);
    for (const [label, pages] of largest) console.log(`    ${mb(pages).toFixed(2).padStart(7)}  ${label}`);
  }
}

const cloud = await startFakeCloud({ port: 8000, demo: true });
const startLoad = load();
const session = await startProgramSession({ startDrawing: true });
try {
  await session.typeXPath(`//label[contains(., "Email")]//input`, DEMO_ACCOUNT.email);
  await session.typeXPath(`//label[contains(., "Mot de passe")]//input`, DEMO_ACCOUNT.password);
  await session.clickXPath(`//button[normalize-space(.)="Se connecter"]`);
  await session.executeAsync(`const done = arguments[0];
    const poll = () => (${GREETING}) ? done() : setTimeout(poll, 5);
    poll();`);
  const greeted = Date.now();
  const host = session.programPid();
  const pids = [host, ...descendants(host)];
  const timeline = [];
  let mapped = false;
  while (Date.now() - greeted < FOLLOW_MS) {
    const at = Date.now() - greeted;
    if (!mapped && at >= MAP_AT_MS) {
      printAttribution(attribute(pids));
      mapped = true;
    }
    timeline.push(`${(at / 1000).toFixed(1)} s ${uniqueResidentMb(pids).toFixed(0)}`);
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  console.log(`memory after the greeting, MB (load ${startLoad.toFixed(1)}): ${timeline.join(", ")}`);
} finally {
  await session.close().catch(() => undefined);
  await cloud.close();
}
