// Token storage on the harness's credential store and its real vault service.
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { storedRefreshToken as storedRefresh, storeRefreshToken as storeRefresh } from "../testing/cloudTestEnv";

const vaultFile = join(harness.folders.data, "fr.corvalinde.desktopvault.hold");

/** The modules as a new run of the program finds them: nothing moved, nothing opened. */
async function newRun() {
  vi.resetModules();
  const { tokenStorage } = await import("./tokenStorage");
  const secureStore = await import("./secureStore");
  return { tokenStorage, ...secureStore };
}

/** The host calls made from now on, by name. */
function recordCalls(): string[] {
  const calls: string[] = [];
  const fetch = globalThis.fetch;
  vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => {
    calls.push(decodeURIComponent(String(input).split("/ipc/")[1] ?? String(input)));
    return fetch(input, init);
  });
  return calls;
}

const vaultCalls = (calls: string[]) => calls.filter((c) => c.startsWith("plugin:vault|"));

async function leaveInOlderVault(token: string) {
  await (await newRun()).secureStoreSet("cv_refresh_token", token);
}

beforeEach(async () => {
  rmSync(vaultFile, { force: true });
  // The host as a new run of the program finds it: no vault opened yet.
  await harnessControl(harness, "vault.reset");
  // The folder the vault file lies in, as every user account has it.
  mkdirSync(harness.folders.data, { recursive: true });
});
afterEach(async () => {
  vi.restoreAllMocks();
  await (await newRun()).secureStoreRemove("cv_refresh_token");
});

describe("getRefresh and the move out of the older vault", () => {
  const storeReads = (calls: string[]) => calls.filter((c) => c === "keyring_get_refresh").length;

  it("gives null on a first start ever, asking the credential store once, and writes no vault file", async () => {
    const { tokenStorage } = await newRun();
    const calls = recordCalls();
    expect(await tokenStorage.getRefresh()).toBeNull();
    expect(storeReads(calls)).toBe(1);
    expect(existsSync(vaultFile)).toBe(false);
  });

  it("reads an older vault without the program's client in two calls, creating nothing, and can still write to it", async () => {
    const run = await newRun();
    const calls = recordCalls();
    expect(await run.tokenStorage.getRefresh()).toBeNull();
    expect(vaultCalls(calls)).toEqual(["plugin:vault|initialize", "plugin:vault|load_client"]);
    await run.secureStoreSet("cv_reglage", "hiver");
    expect(await run.secureStoreGet("cv_reglage")).toBe("hiver");
    expect(await (await newRun()).secureStoreGet("cv_reglage")).toBe("hiver");
  });

  it("asks the vault's folder while the credential store answers, and opens the vault only once the store has none", async () => {
    const run = await newRun();
    const events: string[] = [];
    const fetch = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      const call = decodeURIComponent(String(input).split("/ipc/")[1] ?? "");
      events.push(call);
      const answer = await fetch(input, init);
      if (call === "keyring_get_refresh") events.push("store answered");
      return answer;
    });
    expect(await run.tokenStorage.getRefresh()).toBeNull();
    const answered = events.indexOf("store answered");
    expect(events.indexOf("plugin:path|resolve_directory")).toBeLessThan(answered);
    expect(events.indexOf("plugin:vault|initialize")).toBeGreaterThan(answered);
  });

  it("moves a token left in the older vault into the credential store, once", async () => {
    await leaveInOlderVault("rt-ancien");
    const run = await newRun();
    const calls = recordCalls();
    expect(await run.tokenStorage.getRefresh()).toBe("rt-ancien");
    expect(await storedRefresh()).toBe("rt-ancien");
    expect(vaultCalls(calls)).toContain("plugin:vault|remove_store_record");
    expect(vaultCalls(calls).at(-1)).toBe("plugin:vault|save");
    expect(await run.secureStoreGet("cv_refresh_token")).toBeNull();

    calls.length = 0;
    expect(await run.tokenStorage.getRefresh()).toBe("rt-ancien");
    expect(calls).toEqual(["keyring_get_refresh"]);
  });

  it("gives the credential store's token and leaves the older vault unopened when both hold one", async () => {
    await leaveInOlderVault("rt-coffre");
    await storeRefresh("rt-entree");
    const run = await newRun();
    const calls = recordCalls();
    expect(await run.tokenStorage.getRefresh()).toBe("rt-entree");
    expect(vaultCalls(calls)).toEqual([]);
    expect(storeReads(calls)).toBe(1);
    expect(await run.secureStoreGet("cv_refresh_token")).toBe("rt-coffre");
  });

  it("counts an empty token in the older vault as moved, storing nothing", async () => {
    await leaveInOlderVault("");
    const run = await newRun();
    expect(await run.tokenStorage.getRefresh()).toBeNull();
    expect(await storedRefresh()).toBeNull();
    const calls = recordCalls();
    expect(await run.tokenStorage.getRefresh()).toBeNull();
    expect(calls).toEqual(["keyring_get_refresh"]);
  });

  it("finds nothing after a sign-out that followed a move", async () => {
    await leaveInOlderVault("rt-ancien");
    const first = await newRun();
    expect(await first.tokenStorage.getRefresh()).toBe("rt-ancien");
    await first.tokenStorage.clear();
    expect(await (await newRun()).tokenStorage.getRefresh()).toBeNull();
  });

  it("tries the move again at the next call when the credential store refuses it", async () => {
    await leaveInOlderVault("rt-ancien");
    const run = await newRun();
    await harnessControl(harness, "credentials.fail_next", { operation: "set", error: "verrouillé" });
    await expect(run.tokenStorage.getRefresh()).rejects.toBe("keyring write failed: verrouillé");
    expect(await run.secureStoreGet("cv_refresh_token")).toBe("rt-ancien");
    expect(await run.tokenStorage.getRefresh()).toBe("rt-ancien");
    expect(await run.secureStoreGet("cv_refresh_token")).toBeNull();
  });
});

describe("setSession and clear", () => {
  it("keeps the access token in memory and the refresh token in the credential store", async () => {
    const { tokenStorage } = await newRun();
    await tokenStorage.setSession({ access: "at-1", refresh: "rt-1" });
    expect(tokenStorage.getAccess()).toBe("at-1");
    expect(await storedRefresh()).toBe("rt-1");
    await tokenStorage.clear();
    expect([tokenStorage.getAccess(), await storedRefresh()]).toEqual([null, null]);
    await tokenStorage.clear();
  });

  it.each([
    ["a locked keyring", () => harnessControl(harness, "credentials.fail_next", { operation: "set", error: "Object does not exist at path “/org/freedesktop/secrets/collection/login”" }), "rt-2"],
    ["no Secret Service", () => harnessControl(harness, "credentials.fail_next", { operation: "connect", error: "The name org.freedesktop.secrets was not provided by any .service files" }), "rt-2"],
    ["a refresh token over 1,280 UTF-16 units", async () => undefined, "r".repeat(1281)],
  ])("keeps the sign-in for this run only, in memory, when the store refuses it (%s)", async (_case, refuse, refresh) => {
    const { tokenStorage } = await newRun();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await tokenStorage.setSession({ access: "at-1", refresh: "rt-1" });
    await refuse();
    await tokenStorage.setSession({ access: "at-2", refresh });
    expect([tokenStorage.getAccess(), await tokenStorage.getRefresh(), tokenStorage.isKeptForThisRunOnly()]).toEqual(["at-2", refresh, true]);
    expect(await storedRefresh()).toBe("rt-1");
    // The store's own text goes to the log, never a token.
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][0])).toMatch(/^\[Auth\] trousseau de clés : keyring (init|write) failed: /);
    expect(String(warn.mock.calls[0][0])).not.toContain(refresh);

    // Later tokens of this run stay in memory: the store (and its prompt) is not asked again.
    const calls = recordCalls();
    await tokenStorage.setSession({ access: "at-3", refresh: "rt-3" });
    expect([tokenStorage.getAccess(), await tokenStorage.getRefresh()]).toEqual(["at-3", "rt-3"]);
    expect(calls).toEqual([]);
    expect(await storedRefresh()).toBe("rt-1");
    expect(await (await newRun()).tokenStorage.getRefresh()).toBe("rt-1");

    // A sign-out forgets it; the next sign-in asks the store again.
    await tokenStorage.clear();
    expect([tokenStorage.getAccess(), await tokenStorage.getRefresh(), tokenStorage.isKeptForThisRunOnly()]).toEqual([null, null, false]);
    await tokenStorage.setSession({ access: "at-4", refresh: "rt-4" });
    expect([await storedRefresh(), tokenStorage.isKeptForThisRunOnly()]).toEqual(["rt-4", false]);
    await tokenStorage.clear();
  });

  it("forgets the tokens of a sign-in whose store refusal arrives after a sign-out", async () => {
    const { tokenStorage } = await newRun();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await harnessControl(harness, "credentials.fail_next", { operation: "set", error: "Object does not exist at path “/org/freedesktop/secrets/collection/login”" });
    const signIn = tokenStorage.setSession({ access: "at-1", refresh: "rt-1" });
    const signOut = tokenStorage.clear();
    await Promise.all([signIn, signOut]);
    expect([tokenStorage.getAccess(), await tokenStorage.getRefresh(), tokenStorage.isKeptForThisRunOnly()]).toEqual([null, null, false]);
  });

  it("keeps both tokens in memory only outside the desktop program", async () => {
    const bridge = window.__CORVALINDE_BRIDGE__;
    window.__CORVALINDE_BRIDGE__ = undefined;
    try {
      const { tokenStorage } = await newRun();
      await tokenStorage.setSession({ access: "at-dev", refresh: "rt-dev" });
      expect([tokenStorage.getAccess(), await tokenStorage.getRefresh()]).toEqual(["at-dev", "rt-dev"]);
      await tokenStorage.clear();
      expect([tokenStorage.getAccess(), await tokenStorage.getRefresh()]).toEqual([null, null]);
      await tokenStorage.setSession({ access: "at-dev", refresh: "rt-dev" });
      expect(await (await newRun()).tokenStorage.getRefresh()).toBeNull();
    } finally {
      window.__CORVALINDE_BRIDGE__ = bridge;
    }
    expect(await storedRefresh()).toBeNull();
  });
});

describe("the older vault's record store", () => {
  it("writes, reads and removes texts, saving the vault file", async () => {
    const run = await newRun();
    await run.secureStoreSet("cv_reglage", "été 2026");
    expect(existsSync(vaultFile)).toBe(true);
    expect(await (await newRun()).secureStoreGet("cv_reglage")).toBe("été 2026");
    await run.secureStoreRemove("cv_reglage");
    expect(await run.secureStoreGet("cv_reglage")).toBeNull();
  });
});
