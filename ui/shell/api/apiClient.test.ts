// The cloud client through the harness's real HTTP service, against the fake
// cloud on the development port.
import { hostname } from "node:os";
import { beforeEach, describe, expect, it } from "vitest";

import { DEMO_ACCOUNT } from "../../../tests/fake-cloud/server.mjs";
import { authService } from "../auth/authService";
import { tokenStorage } from "../auth/tokenStorage";
import { DEMO_CREDENTIALS as credentials, storedRefreshToken as storedRefresh, useDemoCloud } from "../testing/cloudTestEnv";
import { apiClient, apiRequest, errorMessage } from "./apiClient";
import { refreshAccessToken } from "./tokenRefresh";

const cloud = useDemoCloud();
const paths = async () => (await cloud.control.requests()).map((r) => `${r.method} ${r.path} ${r.status}`);

beforeEach(() => tokenStorage.clear());

const signedIn = async () => {
  await authService.login(credentials);
  await cloud.control.clearRequests();
};

describe("apiRequest", () => {
  it("resolves an empty 2xx answer, and one that is not JSON, with null", async () => {
    await signedIn();
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 204, body: null });
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 200, rawBody: "pas du JSON" });
    expect(await apiClient.get("/api/me")).toBeNull();
    expect(await apiClient.get("/api/me")).toBeNull();
    expect(await apiClient.get("/api/me")).toMatchObject({ email: DEMO_ACCOUNT.email, email_verified: true });
  });

  it.each([
    [404, "Erreur réseau."],
    [503, "Erreur serveur. Réessayez ou contactez le support."],
  ])("rejects a %i whose body is not JSON with its status and a fallback message", async (status, message) => {
    await cloud.control.addFault({ kind: "status", path: "/api/me", status, rawBody: "<html>indisponible</html>" });
    await expect(apiClient.get("/api/me", false)).rejects.toEqual({ code: `HTTP_${status}`, message, status });
  });

  it("passes the server's code, message, errors and ack on as they came", async () => {
    const body = { code: "PUSH_REJECTED", message: "Refusé.", errors: [{ id: "a", reason: "version" }], ack: ["b"] };
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 409, body });
    await expect(apiClient.get("/api/me", false)).rejects.toEqual({ ...body, status: 409 });
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 422, body: { error: "Champ manquant." } });
    await expect(apiClient.get("/api/me", false)).rejects.toEqual({ code: "HTTP_422", message: "Champ manquant.", status: 422 });
  });

  it("gives up on a 401 without a stored refresh token, sending no refresh", async () => {
    const failure = await apiClient.get("/api/me").catch((error: unknown) => error);
    expect(failure).toMatchObject({ code: "UNAUTHORIZED", status: 401 });
    expect(errorMessage(failure)).toBe("Session expirée. Reconnectez-vous.");
    expect(await paths()).toEqual(["GET /api/me 401"]);
  });

  it("refreshes once after a 401 and repeats the call with the new token", async () => {
    await signedIn();
    const before = await storedRefresh();
    await cloud.control.expireAccess();
    expect(await apiClient.get("/api/me")).toMatchObject({ email: DEMO_ACCOUNT.email });
    expect(await paths()).toEqual(["GET /api/me 401", "POST /api/auth/refresh 200", "GET /api/me 200"]);
    const refresh = (await cloud.control.requests("/api/auth/refresh"))[0];
    expect(refresh.headers).toMatchObject({ "x-client-platform": "desktop", "content-type": "application/json" });
    expect(refresh.headers.authorization).toBeUndefined();
    expect(refresh.body).toEqual({ refresh: "[redacted]", client_platform: "desktop", device_label: `PC ${hostname()}` });
    const after = await storedRefresh();
    expect(after).toEqual(expect.any(String));
    expect(after).not.toBe(before);
  });

  it("rejects with the second answer when the repeat gets a 401 too, without a second refresh", async () => {
    await signedIn();
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 401, times: 2, body: { code: "TOKEN_REVOKED", message: "Révoqué." } });
    await expect(apiClient.get("/api/me")).rejects.toEqual({ code: "TOKEN_REVOKED", message: "Révoqué.", status: 401 });
    expect(await paths()).toEqual(["GET /api/me 401", "POST /api/auth/refresh 200", "GET /api/me 401"]);
  });

  it("shares one refresh among three calls that get a 401 while it runs", async () => {
    await signedIn();
    await cloud.control.expireAccess();
    await cloud.control.addFault({ kind: "delay", path: "/api/auth/refresh", delayMs: 300 });
    const users = await Promise.all([apiClient.get("/api/me"), apiClient.get("/api/me"), apiClient.get("/api/me")]);
    expect(users.map((u) => (u as { email: string }).email)).toEqual(Array(3).fill(DEMO_ACCOUNT.email));
    const log = await paths();
    expect(log.filter((p) => p.startsWith("POST /api/auth/refresh"))).toEqual(["POST /api/auth/refresh 200"]);
    expect(log.filter((p) => p === "GET /api/me 401")).toHaveLength(3);
    expect(log.filter((p) => p === "GET /api/me 200")).toHaveLength(3);
  });

  it("sends no Authorization and does not refresh when withAuth is false", async () => {
    await signedIn();
    await expect(apiClient.get("/api/me", false)).rejects.toMatchObject({ status: 401 });
    await expect(apiRequest("/api/me", {}, { withAuth: false, timeoutMs: 5000 })).rejects.toMatchObject({ status: 401 });
    const requests = await cloud.control.requests();
    expect(requests.map((r) => `${r.path} ${r.headers.authorization}`)).toEqual(["/api/me undefined", "/api/me undefined"]);
  });

  it("sends neither a body nor a Content-Type for a post without body", async () => {
    await signedIn();
    await expect(apiClient.post("/api/me/deletion/cancel")).rejects.toMatchObject({ code: "NO_PENDING_DELETION", status: 409 });
    await expect(apiClient.post("/api/me/deletion/cancel", "")).rejects.toMatchObject({ code: "NO_PENDING_DELETION" });
    for (const request of await cloud.control.requests()) {
      expect(request.headers["content-type"]).toBeUndefined();
      expect(request.headers.authorization).toBe("Bearer [redacted]");
      expect(request.body).toBeNull();
    }
  });

  it("turns a dropped connection into a network error with status 0", async () => {
    await cloud.control.addFault({ kind: "drop", path: "/api/me" });
    const failure = await apiClient.get("/api/me", false).catch((error: unknown) => error);
    expect(failure).toMatchObject({ code: "NETWORK_ERROR", status: 0 });
    expect(errorMessage(failure)).toMatch(/^Connexion HTTPS impossible depuis l'app Desktop.* Détail : error sending request: /);
  });
});

describe("refreshAccessToken", () => {
  it("gives null, and keeps the stored token, when the service refuses it or cannot be reached", async () => {
    expect(await refreshAccessToken()).toBeNull();
    expect(await paths()).toEqual([]);
    await signedIn();
    const stored = await storedRefresh();
    await cloud.control.addFault({ kind: "drop", path: "/api/auth/refresh" });
    expect(await refreshAccessToken()).toBeNull();
    await cloud.control.endSessions();
    expect(await refreshAccessToken()).toBeNull();
    expect(await storedRefresh()).toBe(stored);
  });
});

describe("authService", () => {
  it("signs in with the client's platform and device label and stores the tokens", async () => {
    const session = await authService.login(credentials);
    expect(tokenStorage.getAccess()).toBe(session.access);
    expect(await storedRefresh()).toBe(session.refresh);
    const [login] = await cloud.control.requests("/api/auth/login");
    expect(login.body).toEqual({ email: DEMO_ACCOUNT.email, password: "[redacted]", client_platform: "desktop", device_label: `PC ${hostname()}` });
    expect(login.headers.authorization).toBeUndefined();
  });

  it("rejects bad credentials with the cloud's code and French message, storing nothing", async () => {
    const failure = await authService.login({ ...credentials, password: "faux" }).catch((error: unknown) => error);
    expect(failure).toEqual({ code: "INVALID_CREDENTIALS", message: "Email ou mot de passe incorrect.", status: 401 });
    expect(tokenStorage.getAccess()).toBeNull();
    expect(await storedRefresh()).toBeNull();
  });

  it("makes the account-deletion calls", async () => {
    await signedIn();
    expect(await authService.getDeletionStatus()).toEqual({ deletion: null });
    const requested = await authService.requestAccountDeletion();
    expect(requested).toMatchObject({ status: "pending", scheduled_for: expect.any(String) });
    expect(await authService.getDeletionStatus()).toEqual({ deletion: requested });
    await authService.cancelAccountDeletion();
    expect((await authService.getDeletionStatus()).deletion?.status).not.toBe("pending");
    await authService.resendVerification(DEMO_ACCOUNT.email);
  });

  it("signs out: tells the service, then drops the tokens even when the service cannot be reached", async () => {
    await signedIn();
    await authService.logout();
    expect(await paths()).toEqual(["POST /api/auth/logout 200"]);
    expect([tokenStorage.getAccess(), await storedRefresh()]).toEqual([null, null]);
    await authService.logout();
    expect(await paths()).toEqual(["POST /api/auth/logout 200"]);

    await signedIn();
    await cloud.control.addFault({ kind: "drop", path: "/api/auth/logout" });
    await authService.logout();
    expect([tokenStorage.getAccess(), await storedRefresh()]).toEqual([null, null]);
  });
});
