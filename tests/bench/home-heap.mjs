// What the page's JavaScript heap holds at home: signs in through the form in
// Chromium against the harness and the fake cloud, sampling what the page
// allocates from the click until the greeting has settled; then forces a
// collection and prints the heap's size, the scripts loaded, the largest
// allocating functions, and a snapshot's largest kinds of objects and strings. Prints figures;
// asserts nothing. Run in a network namespace of your own (port 8000):
//   xvfb-run -a tests/secret-service.sh node tests/bench/home-heap.mjs
// HOME_HEAP_SNAPSHOT=<file> also keeps the snapshot for DevTools.
import { writeFileSync } from "node:fs";

import { DEMO_ACCOUNT } from "../fake-cloud/server.mjs";
import { openProgramOnDemoCloud } from "../e2e/chromium.mjs";

const SETTLE_MS = Number(process.env.HOME_HEAP_SETTLE_MS ?? 3000);
const kb = (bytes) => `${(bytes / 1024).toFixed(0)} kB`;

async function snapshot(cdp) {
  const chunks = [];
  const collect = (event) => chunks.push(event.chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", collect);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", collect);
  return chunks.join("");
}

/** Self sizes by node type and name, plus the largest strings, from a V8 heap snapshot. */
function summarise(text) {
  const { snapshot: meta, nodes, strings } = JSON.parse(text);
  const fields = meta.meta.node_fields;
  const types = meta.meta.node_types[0];
  const width = fields.length;
  const at = Object.fromEntries(fields.map((name, index) => [name, index]));
  const byKind = new Map();
  const bigStrings = [];
  let total = 0;
  for (let i = 0; i < nodes.length; i += width) {
    const type = types[nodes[i + at.type]];
    const size = nodes[i + at.self_size];
    const name = strings[nodes[i + at.name]];
    total += size;
    const kind = type === "object" || type === "native" || type === "code" || type === "hidden" ? `${type}:${name}` : type;
    byKind.set(kind, (byKind.get(kind) ?? 0) + size);
    if ((type === "string" || type === "concatenated string") && size > 8192) bigStrings.push({ size, head: name.slice(0, 90) });
  }
  return { total, byKind, bigStrings: bigStrings.sort((a, b) => b.size - a.size).slice(0, 20) };
}

/** Bytes allocated per function (self) from a sampling profile, collected objects included. */
function allocators(profile) {
  const byFrame = new Map();
  let total = 0;
  const walk = (node) => {
    const frame = node.callFrame;
    const where = `${frame.functionName || "(anonymous)"} ${frame.url.split("/").pop()}:${frame.lineNumber}:${frame.columnNumber}`;
    total += node.selfSize;
    byFrame.set(where, (byFrame.get(where) ?? 0) + node.selfSize);
    node.children.forEach(walk);
  };
  walk(profile.head);
  return { total, byFrame };
}

const program = await openProgramOnDemoCloud("/");
try {
  const { page, context } = program;
  await page.getByLabel("Email").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Mot de passe", { exact: true }).fill(DEMO_ACCOUNT.password);
  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.startSampling", { samplingInterval: 1024, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
  await page.getByRole("button", { name: "Se connecter", exact: true }).click();
  await page.getByRole("heading", { level: 2, name: /^Bonjour/ }).waitFor({ timeout: 30_000 });
  await page.waitForTimeout(SETTLE_MS);
  const { profile } = await cdp.send("HeapProfiler.stopSampling");
  const { total: allocated, byFrame } = allocators(profile);
  console.log(`allocated from the sign-in to home: ${kb(allocated)}; largest allocating functions:`);
  for (const [where, size] of [...byFrame].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`  ${kb(size).padStart(8)}  ${where}`);

  await cdp.send("HeapProfiler.collectGarbage");
  const usage = await cdp.send("Runtime.getHeapUsage");
  console.log(`JS heap at home after a collection: used ${kb(usage.usedSize)}, total ${kb(usage.totalSize)}`);

  const scripts = await page.evaluate(() =>
    performance.getEntriesByType("resource").filter((entry) => /\.(js|css)$/.test(entry.name))
      .map((entry) => ({ name: entry.name.split("/").pop(), size: entry.decodedBodySize })),
  );
  console.log(`scripts and styles loaded at home: ${scripts.length}, ${kb(scripts.reduce((s, e) => s + e.size, 0))}`);
  for (const script of scripts.sort((a, b) => b.size - a.size)) console.log(`  ${kb(script.size).padStart(8)}  ${script.name}`);

  const text = await snapshot(cdp);
  if (process.env.HOME_HEAP_SNAPSHOT) writeFileSync(process.env.HOME_HEAP_SNAPSHOT, text);
  const { total, byKind, bigStrings } = summarise(text);
  console.log(`snapshot: ${kb(total)} in all; largest kinds by self size:`);
  for (const [kind, size] of [...byKind].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${kb(size).padStart(8)}  ${kind}`);
  console.log("largest strings:");
  for (const { size, head } of bigStrings) console.log(`  ${kb(size).padStart(8)}  ${JSON.stringify(head)}`);
} finally {
  await program.close();
}
