// The token exchange sent and stored by the host, through the harness against
// the fake cloud on the development port.
import { beforeEach, describe, expect, it, vi } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { keyringExchangeRefresh } from "../../platform/keyring";
import { authService } from "../auth/authService";
import { tokenStorage } from "../auth/tokenStorage";
import { getApiBaseUrl } from "../config";
import { DEMO_CREDENTIALS, storedRefreshToken, useDemoCloud } from "../testing/cloudTestEnv";
import { refreshAccessToken, restoreAccessToken } from "./tokenRefresh";

const cloud = useDemoCloud();
const OTHER_CREDENTIALS = { email: "autre.compte@corvalinde.test", password: "autre-compte-31" };
const refreshStatuses = async () => (await cloud.control.requests("/api/auth/refresh")).map((request) => request.status);

beforeEach(async () => {
  await tokenStorage.clear();
  await authService.login(DEMO_CREDENTIALS);
});

describe("the host's exchange", () => {
  it("stores the rotated refresh token and keeps the access token in memory", async () => {
    const before = await storedRefreshToken();
    const access = await refreshAccessToken();
    expect(access).toMatch(/./);
    expect(tokenStorage.getAccess()).toBe(access);
    const after = await storedRefreshToken();
    expect(after).not.toBe(before);
    // The stored token is the live one: the next exchange is accepted.
    expect(await refreshAccessToken()).toMatch(/./);
    expect(await refreshStatuses()).toEqual([200, 200]);
  });

  it.each([
    ["refused", () => cloud.control.endSessions()],
    ["unreachable", () => cloud.control.addFault({ kind: "drop", path: "/api/auth/refresh" })],
    ["answered without a refresh token", () => cloud.control.addFault({ kind: "status", path: "/api/auth/refresh", status: 200, body: { access: "a" } })],
  ])("%s: a refresh keeps the stored token, the start-up's exchange deletes it", async (_case, fault) => {
    const stored = await storedRefreshToken();
    await fault();
    expect(await refreshAccessToken()).toBeNull();
    expect(await storedRefreshToken()).toBe(stored);
    await fault();
    expect(await restoreAccessToken()).toBeNull();
    expect(await storedRefreshToken()).toBeNull();
  });

  it("gives a caller of an ended session no token and sends no exchange for it", async () => {
    const ended = tokenStorage.currentSession();
    await tokenStorage.clear();
    await authService.login(DEMO_CREDENTIALS);
    expect(await refreshAccessToken(ended)).toBeNull();
    expect(await refreshStatuses()).toEqual([]);
    expect(await refreshAccessToken()).toMatch(/./);
  });

  it("keeps a rotated token the store refuses as the live one, and stores it once the store takes writes", async () => {
    const before = await storedRefreshToken();
    await harnessControl(harness, "credentials.fail_next", { operation: "set", error: "locked" });
    const access = await refreshAccessToken();
    expect(access).toMatch(/./);
    expect(tokenStorage.getAccess()).toBe(access);
    expect(await storedRefreshToken()).toBe(before);
    // The cloud retired the stored token: the next exchange must send the kept one.
    expect(await refreshAccessToken()).toMatch(/./);
    expect(await refreshStatuses()).toEqual([200, 200]);
    const stored = await storedRefreshToken();
    expect(stored).not.toBe(before);
    expect(await restoreAccessToken()).toMatch(/./);
    expect(await storedRefreshToken()).not.toBe(stored);
  });

  it.each([
    ["a sign-out", async () => undefined],
    ["a sign-out and another account's sign-in", () => authService.login(OTHER_CREDENTIALS).then(() => undefined)],
  ])("an answer that arrives after %s neither stores its token nor becomes the access token", async (_case, signInAgain) => {
    await cloud.control.seedAccount({ ...OTHER_CREDENTIALS, id: 31, organization_id: 2 });
    // The cloud rotates the token at once and answers late.
    await cloud.control.addFault({ kind: "late", path: "/api/auth/refresh", delayMs: 800 });
    const refreshing = refreshAccessToken();
    // The cloud holds the exchange (its fault taken) while the session ends.
    await vi.waitFor(async () => expect(await cloud.control.faults()).toEqual([]));
    await authService.logout();
    await signInAgain();
    const access = tokenStorage.getAccess();
    const stored = await storedRefreshToken();
    expect(await refreshing).toBeNull();
    expect(tokenStorage.getAccess()).toBe(access);
    expect(await storedRefreshToken()).toBe(stored);
  });

  it("runs one exchange at a time for every page: the second sends the token the first stored", async () => {
    // Two pages (one reloaded) are two single-flight holders; the host orders them.
    await cloud.control.addFault({ kind: "delay", path: "/api/auth/refresh", delayMs: 300 });
    const options = { deviceLabel: "PC test", connectTimeout: 30_000, dropRefusedToken: true };
    const url = `${getApiBaseUrl()}/api/auth/refresh`;
    const [first, second] = await Promise.all([keyringExchangeRefresh(url, options), keyringExchangeRefresh(url, options)]);
    expect([first?.status, second?.status]).toEqual([200, 200]);
    expect(await refreshStatuses()).toEqual([200, 200]);
    expect(await storedRefreshToken()).toMatch(/./);
  });
});
