// Measures the real window: program start to first paint (median of 5), a
// small ipc call round trip (median of 1000) and a 10 MB binary round trip
// (written to and read back from the account folder through the file service).
// Prints figures; asserts nothing. Run: xvfb-run -a node tests/bench/bridge.mjs
import { startProgramSession } from "../smoke/webdriver.mjs";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const paints = [];
for (let i = 0; i < 5; ++i) {
  const session = await startProgramSession();
  const firstPaint = await session.executeAsync(`
    const done = arguments[0];
    const poll = () => {
      const p = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
        ?? performance.getEntriesByType("paint")[0];
      p ? done(performance.timeOrigin + p.startTime) : setTimeout(poll, 20);
    };
    poll();`);
  paints.push(firstPaint - session.startedAt);
  if (i < 4) await session.close();
  else {
    const small = await session.executeAsync(`
      const done = arguments[0];
      (async () => {
        // The page's clock is coarse (about 1 ms), so calls are timed in
        // batches of 10 and the median batch is divided by 10.
        const batches = [];
        for (let b = 0; b < 100; ++b) {
          const t = performance.now();
          for (let i = 0; i < 10; ++i) {
            await fetch("ipc://localhost/nope", { method: "POST", body: "{}" }).then((r) => r.text());
          }
          batches.push((performance.now() - t) / 10);
        }
        batches.sort((a, b) => a - b);
        done(batches[50]);
      })();`);
    const big = await session.executeAsync(`
      const done = arguments[0];
      (async () => {
        const size = 10 * 1024 * 1024;
        const json = new TextEncoder().encode(JSON.stringify({ path: "bench-10mb.bin", options: { baseDir: "AppData" } }));
        const body = new Uint8Array(4 + json.length + size);
        new DataView(body.buffer).setUint32(0, json.length);
        body.set(json, 4);
        const t0 = performance.now();
        const w = await fetch("ipc://localhost/" + encodeURIComponent("plugin:fs|write_file"),
          { method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: body.buffer });
        if (!w.ok) return done("write failed: " + await w.text());
        const t1 = performance.now();
        const r = await fetch("ipc://localhost/" + encodeURIComponent("plugin:fs|read_file"),
          { method: "POST", body: JSON.stringify({ path: "bench-10mb.bin", options: { baseDir: "AppData" } }) });
        const bytes = await r.arrayBuffer();
        const t2 = performance.now();
        done({ ok: r.ok && bytes.byteLength === size, upload: t1 - t0, download: t2 - t1 });
      })();`);
    console.log(`first paint from program start: median ${median(paints).toFixed(0)} ms (${paints.map((p) => p.toFixed(0)).join(", ")})`);
    console.log(`small ipc call round trip: median ${small.toFixed(3)} ms over 1000 calls (batches of 10)`);
    if (typeof big === "string") console.log(`10 MB round trip: ${big}`);
    else {
      const mbps = (ms) => (10 / (ms / 1000)).toFixed(0);
      console.log(`10 MB round trip: upload ${big.upload.toFixed(0)} ms (${mbps(big.upload)} MB/s), download ${big.download.toFixed(0)} ms (${mbps(big.download)} MB/s), ok=${big.ok}`);
    }
    await session.close();
  }
}
