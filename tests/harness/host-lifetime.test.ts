// @vitest-environment node
// The host's long waits and its lifetime, against a harness of its own whose
// browser hangs: file calls do not queue behind prints, and the browsers
// end with the host, whether it is asked to stop or killed.
import { join } from "node:path";

import { afterEach, describe, expect, it } from "vitest";

import { startHarness, type StartedHarness } from "./harness.mjs";
import { installHungBrowser, waitUntil, type HungBrowser } from "./hung-browser.mjs";

let browser: HungBrowser;
let host: StartedHarness;

async function start() {
  browser = installHungBrowser();
  host = await startHarness({ env: { PATH: browser.path } });
}

afterEach(async () => {
  await host?.stop();
  browser?.remove();
});

async function call(command: string, body: unknown) {
  const r = await fetch(`${host.url}/ipc/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "X-Harness-Token": host.token, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  return { status: r.status, text: await r.text() };
}

function print(name: string) {
  const outputPath = join(host.folders.data, "fr.corvalinde.desktop", `${name}.pdf`);
  // Never answered while the browser hangs; the host's end settles it.
  call("print_html_to_pdf", { html: "<p>x</p>", outputPath }).catch(() => undefined);
}

describe("long waits and the host's lifetime", () => {
  it("answers file calls at once while prints wait on their browsers, and a killed host takes them along", async () => {
    await start();
    for (let i = 0; i < 12; ++i) print(`report-${i}`);
    expect(await waitUntil(() => browser.started().length === 12, 10000)).toBe(true);

    const times: number[] = [];
    for (let i = 0; i < 5; ++i) {
      const started = performance.now();
      const answer = await call("plugin:fs|exists", { path: "x", options: { baseDir: "AppData" } });
      times.push(performance.now() - started);
      expect(answer).toEqual({ status: 200, text: "false" });
    }
    times.sort((a, b) => a - b);
    expect(times[2]).toBeLessThan(50);

    process.kill(host.pid, "SIGKILL");
    expect(await waitUntil(() => browser.running().length === 0, 3000)).toBe(true);
  });

  it("ends within two seconds of being asked to, with a print in flight, and leaves no browser", async () => {
    await start();
    print("report");
    expect(await waitUntil(() => browser.started().length === 1, 10000)).toBe(true);
    const asked = performance.now();
    await host.stop();
    expect(performance.now() - asked).toBeLessThan(2000);
    expect(browser.running()).toEqual([]);
  });
});
