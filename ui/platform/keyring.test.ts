import { describe, expect, it } from "vitest";

import { harness } from "../../tests/harness/setup";
import { harnessControl } from "../../tests/harness/harness.mjs";
import { keyringDeleteRefresh, keyringGetRefresh, keyringSetRefresh } from "./keyring";

const entry = { service: "fr.corvalinde.desktop.auth", user: "refresh_token" };

describe("refresh-token commands through the harness", () => {
  it("stores, reads and deletes the token", async () => {
    expect(await keyringGetRefresh()).toBeNull();
    await keyringSetRefresh("rt-1");
    expect(await harnessControl(harness, "credentials.get", entry)).toBe("rt-1");
    expect(await keyringGetRefresh()).toBe("rt-1");
    await keyringDeleteRefresh();
    await keyringDeleteRefresh();
    expect(await keyringGetRefresh()).toBeNull();
  });

  it("refuses a token over 1,280 UTF-16 code units and keeps the old one", async () => {
    await keyringSetRefresh("x".repeat(1280));
    await expect(keyringSetRefresh("y".repeat(1281))).rejects.toMatch(/^keyring write failed: /);
    expect(await keyringGetRefresh()).toBe("x".repeat(1280));
  });

  it("passes the store's failures on with their prefix", async () => {
    await harnessControl(harness, "credentials.fail_next", { operation: "connect", error: "no bus" });
    await expect(keyringGetRefresh()).rejects.toBe("keyring init failed: no bus");
    await harnessControl(harness, "credentials.fail_next", { operation: "get", error: "locked" });
    await expect(keyringGetRefresh()).rejects.toBe("keyring read failed: locked");
  });
});
