import { describe, expect, it } from "vitest";

import { invoke, isDesktopRuntime } from "./bridge";

describe("bridge to the harness", () => {
  it("sees the host bridge", () => {
    expect(isDesktopRuntime()).toBe(true);
  });

  it("rejects with the host's exact texts", async () => {
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
    await expect(invoke("Keyring_get_refresh")).rejects.toBe("Command Keyring_get_refresh not found");
    await expect(invoke("plugin:fs|ftruncate", { rid: 1, len: 0 })).rejects.toBe(
      "Command plugin:fs|ftruncate not allowed by ACL",
    );
  });
});
