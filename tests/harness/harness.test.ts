// The harness's own guards: a call needs the token and the harness's own
// origin, and a refused call runs nothing.
import { existsSync } from "node:fs";
import { join } from "node:path";

import { describe, expect, it } from "vitest";

import { harness } from "./setup";

async function call(command: string, headers: Record<string, string>, body: unknown) {
  const r = await fetch(`${harness.url}/ipc/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(body),
  });
  return { status: r.status, text: await r.text() };
}

describe("harness guards", () => {
  const target = { path: "guard-probe.txt", options: { baseDir: "AppData" } };
  const probe = join(harness.folders.data, "fr.corvalinde.desktop", "guard-probe.txt");

  it("refuses a call without the token, or with a wrong one, and runs nothing", async () => {
    expect((await call("plugin:fs|mkdir", {}, target)).status).toBe(401);
    expect((await call("plugin:fs|mkdir", { "X-Harness-Token": "0".repeat(48) }, target)).status).toBe(401);
    expect(existsSync(probe)).toBe(false);
  });

  it("refuses a call from a foreign origin before it runs", async () => {
    const r = await call("plugin:fs|mkdir", { "X-Harness-Token": harness.token, Origin: "http://evil.example" }, target);
    expect(r.status).toBe(403);
    expect(existsSync(probe)).toBe(false);
  });

  it("runs the same call from its own origin", async () => {
    const r = await call("plugin:fs|mkdir", { "X-Harness-Token": harness.token, Origin: harness.url }, {
      ...target,
      options: { ...target.options, recursive: true },
    });
    expect(r).toEqual({ status: 200, text: "null" });
    expect(existsSync(probe)).toBe(true);
  });
});
