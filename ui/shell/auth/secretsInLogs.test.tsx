// No token, password or Authorization header reaches a log during a whole
// sign-in road: start-up restoring, sign-in, a refresh after a 401, a
// failing step that is logged, and sign-out. The logs read are the page's
// console, the host's own output (a harness of this test's own) and the
// cloud's request log.
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, expect, it, vi } from "vitest";

import { fakeCloudControl } from "../../../tests/fake-cloud/control-client.mjs";
import { DEVELOPMENT_PORT_WAIT_MS, startDevelopmentCloud } from "../../../tests/harness/developmentPort";
import type { FakeCloud } from "../../../tests/fake-cloud/server.mjs";
import { startHarness, type StartedHarness } from "../../../tests/harness/harness.mjs";
import { unbindAccountDb } from "../../data/account/accountDb";
import { AuthProvider, useAuth } from "./AuthProvider";
import { registerSessionSync } from "./sessionSync";
import { storedRefreshToken } from "../testing/cloudTestEnv";
import { tokenStorage } from "./tokenStorage";

const PASSWORD = "Mot-de-passe-très-secret-42";
const EMAIL = "secret@example.test";
let cloud: FakeCloud;
let host: StartedHarness;
const bridge = window.__CORVALINDE_BRIDGE__;

beforeAll(async () => {
  host = await startHarness({ captureOutput: true });
  mkdirSync(host.folders.data, { recursive: true });
  window.__CORVALINDE_BRIDGE__ = { endpoint: `${host.url}/ipc/`, headers: { "X-Harness-Token": host.token } };
  cloud = await startDevelopmentCloud();
  await fakeCloudControl(cloud.url).seedAccount({ email: EMAIL, password: PASSWORD });
}, DEVELOPMENT_PORT_WAIT_MS);

afterAll(async () => {
  cleanup();
  await unbindAccountDb();
  window.__CORVALINDE_BRIDGE__ = bridge;
  await cloud?.close();
  await host?.stop();
});

function captureConsole(): string[] {
  const lines: string[] = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      lines.push(args.map((arg) => (typeof arg === "string" ? arg : arg instanceof Error ? `${arg.message} ${arg.stack}` : JSON.stringify(arg))).join(" "));
    });
  }
  return lines;
}

it("writes no token, password or Authorization header to any log", async () => {
  const consoleLines = captureConsole();
  const control = fakeCloudControl(cloud.url);
  const seen = new Set<string>();
  const keep = async () => {
    const access = tokenStorage.getAccess();
    const refresh = await storedRefreshToken(host);
    for (const token of [access, refresh]) if (token) seen.add(token);
  };

  const view = renderHook(() => useAuth(), { wrapper: AuthProvider });
  await waitFor(() => expect(view.result.current.bootstrapping).toBe(false), { timeout: 15_000 });
  await act(() => view.result.current.signIn({ email: EMAIL, password: PASSWORD }));
  await keep();
  await control.expireAccess();
  await act(() => view.result.current.refreshUser());
  await keep();
  expect(view.result.current.user).toMatchObject({ email: EMAIL });
  await act(() => view.result.current.signIn({ email: EMAIL, password: `${PASSWORD}-faux` }).catch(() => undefined));
  view.unmount();

  // A new start restores the sign-in, and a sign-out whose first step fails is logged.
  const restarted = renderHook(() => useAuth(), { wrapper: AuthProvider });
  await waitFor(() => expect(restarted.result.current.user).toMatchObject({ email: EMAIL }), { timeout: 15_000 });
  await keep();
  registerSessionSync({ startSessionSync: async () => undefined, stopSessionSync: () => Promise.reject(new Error("unable to open database file")) });
  await act(() => restarted.result.current.signOut());
  registerSessionSync(null);
  expect(consoleLines.join("\n")).toContain("[Auth] arrêt de la synchronisation impossible");

  const logs = {
    console: consoleLines.join("\n"),
    host: host.output(),
    cloud: JSON.stringify(await control.requests()),
  };
  expect(seen.size).toBeGreaterThanOrEqual(4);
  for (const [name, text] of Object.entries(logs)) {
    for (const secret of [PASSWORD, ...seen]) expect(text.includes(secret), `${name} log holds a secret`).toBe(false);
    expect(text, `${name} log`).not.toMatch(/fc[ar]_[A-Za-z0-9_-]{20,}/);
    expect(text, `${name} log`).not.toMatch(/Bearer (?!\[redacted\])/);
  }
  expect(logs.cloud).toContain("Bearer [redacted]");
});
