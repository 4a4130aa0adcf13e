// Starts build/corvalinde-harness with its own temporary XDG folders and
// gives its address, token and a stop function. Used by the Vitest global
// setup and by the Playwright suites.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const harnessBinary = process.env.CORVALINDE_HARNESS ?? join(root, "build/corvalinde-harness");

/**
 * `captureOutput` keeps everything the harness writes (standard output and
 * error) for `output()`; otherwise its errors go to the caller's stderr.
 * `home` starts it again on the folders of an earlier harness (the caller
 * removes them; `stop` leaves them). `exited` settles when the process ends
 * (a crash chosen with CORVALINDE_HARNESS_CRASH_AT in `env` among others).
 * `binary` starts another build of the harness (a benchmark's "before").
 * @param {{ env?: Record<string,string>, captureOutput?: boolean, home?: string, binary?: string }} [options]
 * @returns {Promise<{ url: string, token: string, home: string, pid: number, folders: {data:string,state:string,config:string}, output: () => string, exited: Promise<unknown>, stop: () => Promise<void> }>}
 */
export async function startHarness(options = {}) {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "corvalinde-harness-"));
  const folders = { data: join(home, "data"), state: join(home, "state"), config: join(home, "config") };
  const child = spawn(options.binary ?? harnessBinary, ["--port", "0"], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: folders.data,
      XDG_STATE_HOME: folders.state,
      XDG_CONFIG_HOME: folders.config,
      ...options.env,
    },
    stdio: ["ignore", "pipe", options.captureOutput ? "pipe" : "inherit"],
  });
  let captured = "";
  child.stderr?.on("data", (chunk) => (captured += chunk));
  const ready = await new Promise((resolvePromise, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("harness did not start within 15 s")), 15000);
    child.once("exit", (code) => reject(new Error(`harness exited with ${code} before it was ready`)));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      captured += chunk;
      const m = /listening (http:\/\/127\.0\.0\.1:\d+) token ([0-9a-f]+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolvePromise({ url: m[1], token: m[2] });
      }
    });
  });
  child.removeAllListeners("exit");
  const exited = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((r) => child.once("exit", r));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await exited;
    }
    if (!options.home) rmSync(home, { recursive: true, force: true });
  };
  return { ...ready, home, pid: child.pid, folders, output: () => captured, exited, stop };
}

/**
 * Waits until the harness's opener has recorded `count` entries and returns
 * them all. Each read of "opener.opened" hands over and forgets what was
 * recorded, so the reads are gathered; rejects after `timeout` ms.
 */
export async function waitForOpened(harness, count, timeout = 15_000) {
  const end = Date.now() + timeout;
  const opened = [];
  for (;;) {
    opened.push(...(await harnessControl(harness, "opener.opened")));
    if (opened.length >= count) return opened;
    if (Date.now() > end) throw new Error(`the opener recorded ${opened.length} of ${count}: ${JSON.stringify(opened)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Calls a harness control (scripted dialogs, opener records, resets). */
export async function harnessControl(harness, name, body = {}) {
  const r = await fetch(`${harness.url}/control/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "X-Harness-Token": harness.token, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`control ${name} failed (${r.status}): ${text}`);
  return text === "" ? null : JSON.parse(text);
}
