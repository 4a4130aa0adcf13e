// A stand-in for a Chromium that hangs: a program named "chromium" that
// records its process id and never ends. Put `path` as the PATH of the
// program under test so that its prints start this one.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** True while `pid` runs (a zombie has ended). */
export function isRunning(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return false;
  }
}

export async function waitUntil(condition, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!condition() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  return condition();
}

export function installHungBrowser() {
  const root = mkdtempSync(join(tmpdir(), "corvalinde-hung-browser-"));
  const bin = join(root, "bin");
  const pids = join(root, "pids");
  mkdirSync(bin);
  mkdirSync(pids);
  writeFileSync(join(bin, "chromium"), `#!/bin/sh\necho $$ > '${pids}'/$$\nexec sleep 300\n`, { mode: 0o755 });
  const started = () => readdirSync(pids).map(Number);
  return {
    path: `${bin}:${process.env.PATH}`,
    /** Process ids of every browser started so far. */
    started,
    /** Those still running. */
    running: () => started().filter(isRunning),
    /** Ends what is left (by id: only the stand-ins of this test) and removes the folder. */
    remove() {
      for (const pid of started().filter(isRunning)) process.kill(pid, "SIGKILL");
      rmSync(root, { recursive: true, force: true });
    },
  };
}
