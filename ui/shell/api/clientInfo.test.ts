import { hostname as machineName } from "node:os";
import { afterEach, describe, expect, it, vi } from "vitest";

import * as os from "../../platform/os";
import { getClientInfo, getDeviceLabel } from "./clientInfo";

afterEach(() => vi.restoreAllMocks());

describe("getDeviceLabel", () => {
  it("names the computer by the host's own OS service", async () => {
    expect(await getClientInfo()).toEqual({ client_platform: "desktop", device_label: `PC ${machineName()}` });
  });

  it.each([
    ["an empty host name", () => Promise.resolve("")],
    ["a blank host name", () => Promise.resolve("  ")],
    ["a host name that cannot be read", () => Promise.reject("Command plugin:os|hostname not found")],
  ])("falls back on \"PC Linux\" for %s", async (_case, answer) => {
    vi.spyOn(os, "hostname").mockImplementation(answer);
    expect(await getDeviceLabel()).toBe("PC Linux");
  });

  it("says \"Navigateur (dev)\" outside the desktop program", async () => {
    const bridge = window.__CORVALINDE_BRIDGE__;
    window.__CORVALINDE_BRIDGE__ = undefined;
    try {
      expect(await getDeviceLabel()).toBe("Navigateur (dev)");
    } finally {
      window.__CORVALINDE_BRIDGE__ = bridge;
    }
  });
});
