// @vitest-environment node
// The fake cloud over real HTTP on the loopback address.
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { fakeCloudControl, type FakeCloudControl } from "./control-client.mjs";
import { DEMO_ACCOUNT, startFakeCloud, type FakeCloud } from "./server.mjs";
import { cloudCall, useFakeCloud, type CallOptions } from "./test-helpers";

const ALICE = { email: "alice@example.test", password: "alice-pass", first_name: "Alice", last_name: "Martin", organization_id: 7, role: "admin" as const };
const BOB = { email: "bob@example.test", password: "bob-pass", verified: false };
const CLIENT_INFO = { client_platform: "desktop", device_label: "PC atelier" };

const fixture = useFakeCloud([ALICE, BOB]);
let cloud: FakeCloud;
let control: FakeCloudControl;
beforeAll(() => {
  ({ cloud, control } = fixture);
});

const api = (method: string, path: string, options: CallOptions = {}) => cloudCall(cloud.url, method, path, options);

/** A plain GET as the update check and the health probe send it. */
async function plainGet(path: string, headers: Record<string, string> = { Accept: "application/json" }) {
  const res = await fetch(cloud.url + path, { headers });
  return { status: res.status, body: await res.json() };
}

async function login(email = ALICE.email, password = ALICE.password) {
  const answer = await api("POST", "/api/auth/login", { body: { email, password, ...CLIENT_INFO } });
  expect(answer.status).toBe(200);
  return answer.body as { access: string; refresh: string };
}

const refresh = (token: string) => api("POST", "/api/auth/refresh", { body: { refresh: token, ...CLIENT_INFO } });
const me = (token?: string) => api("GET", "/api/me", { token });
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe("sign-in", () => {
  it.each([
    ["the right password", ALICE.email, ALICE.password, 200, undefined],
    ["the address in another case", "ALICE@Example.test", ALICE.password, 200, undefined],
    ["a wrong password", ALICE.email, "nope", 401, "INVALID_CREDENTIALS"],
    ["an unknown address", "nobody@example.test", ALICE.password, 401, "INVALID_CREDENTIALS"],
    ["an address with spaces (the client trims)", ` ${ALICE.email} `, ALICE.password, 401, "INVALID_CREDENTIALS"],
    ["an unverified account", BOB.email, BOB.password, 403, "EMAIL_NOT_VERIFIED"],
    ["an unverified account and a wrong password", BOB.email, "nope", 401, "INVALID_CREDENTIALS"],
  ])("with %s answers %i %s", async (_case, email, password, status, code) => {
    const answer = await api("POST", "/api/auth/login", { body: { email, password, ...CLIENT_INFO } });
    expect(answer.status).toBe(status);
    if (code) {
      expect(answer.body).toEqual({ code, message: expect.any(String) });
    } else {
      expect(Object.keys(answer.body).sort()).toEqual(["access", "refresh"]);
      expect(answer.body.access).not.toBe(answer.body.refresh);
    }
  });

  it("keeps the device label of the session", async () => {
    await login();
    const [alice] = await control.accounts();
    expect(alice.sessions).toBe(1);
    expect(cloud.state.tokens.sessions()).toEqual([{ id: 1, userId: alice.id, deviceLabel: "PC atelier" }]);
  });
});

describe("requests that a correct client never sends are refused", () => {
  const login = { email: ALICE.email, password: ALICE.password, ...CLIENT_INFO };
  it.each<[string, string, string, CallOptions, number, string]>([
    ["login without X-Client-Platform", "POST", "/api/auth/login", { body: login, platform: false }, 400, "CLIENT_PLATFORM_REQUIRED"],
    ["login with another platform header", "POST", "/api/auth/login", { body: login, headers: { "X-Client-Platform": "web" } }, 400, "CLIENT_PLATFORM_REQUIRED"],
    ["login with Authorization", "POST", "/api/auth/login", { body: login, token: "x" }, 400, "UNEXPECTED_HEADER"],
    ["login without device_label", "POST", "/api/auth/login", { body: { ...login, device_label: undefined } }, 400, "VALIDATION_ERROR"],
    ["login with client_platform web", "POST", "/api/auth/login", { body: { ...login, client_platform: "web" } }, 400, "VALIDATION_ERROR"],
    ["login whose body is not JSON", "POST", "/api/auth/login", { rawBody: "{email" }, 400, "INVALID_JSON"],
    ["login whose body is an array", "POST", "/api/auth/login", { rawBody: "[]" }, 400, "INVALID_JSON"],
    ["login without Content-Type", "POST", "/api/auth/login", { rawBody: JSON.stringify(login), headers: { "Content-Type": "text/plain" } }, 415, "UNSUPPORTED_MEDIA_TYPE"],
    ["refresh without X-Client-Platform", "POST", "/api/auth/refresh", { body: { refresh: "r", ...CLIENT_INFO }, platform: false }, 400, "CLIENT_PLATFORM_REQUIRED"],
    ["refresh with Authorization", "POST", "/api/auth/refresh", { body: { refresh: "r", ...CLIENT_INFO }, token: "x" }, 400, "UNEXPECTED_HEADER"],
    ["refresh without a token", "POST", "/api/auth/refresh", { body: CLIENT_INFO }, 400, "VALIDATION_ERROR"],
    ["resend-verification without an address", "POST", "/api/auth/resend-verification", { body: {} }, 400, "VALIDATION_ERROR"],
    ["GET /api/me without X-Client-Platform", "GET", "/api/me", { platform: false }, 400, "CLIENT_PLATFORM_REQUIRED"],
    ["deletion cancel with a body", "POST", "/api/me/deletion/cancel", { body: {} }, 400, "UNEXPECTED_BODY"],
    ["deletion cancel with Content-Type but no body", "POST", "/api/me/deletion/cancel", { headers: { "Content-Type": "application/json" } }, 400, "UNEXPECTED_HEADER"],
    ["an unknown path", "GET", "/api/nothing", {}, 404, "NOT_FOUND"],
    ["a known path with another method", "PUT", "/api/me", {}, 405, "METHOD_NOT_ALLOWED"],
  ])("%s", async (_case, method, path, options, status, code) => {
    const { access } = await api("POST", "/api/auth/login", { body: login }).then((a) => a.body);
    const withToken = options.token === undefined && path.startsWith("/api/me") ? { ...options, token: access } : options;
    const answer = await api(method, path, withToken);
    expect(answer).toEqual({ status, body: expect.objectContaining({ code, message: expect.any(String) }) });
  });

  it("names every wrong field of a body", async () => {
    const answer = await api("POST", "/api/auth/login", { body: { email: 3, client_platform: "desktop" } });
    expect(answer.body.errors).toEqual({
      email: expect.any(String),
      password: expect.any(String),
      device_label: expect.any(String),
    });
  });

  it.each([
    ["with a token", { Accept: "application/json", Authorization: "Bearer x" }, 400],
    ["with X-Client-Platform", { Accept: "application/json", "X-Client-Platform": "desktop" }, 400],
    ["without Accept: application/json", { Accept: "*/*" }, 406],
  ])("a plain request %s is refused", async (_case, headers, status) => {
    for (const path of ["/api/health", "/api/version", "/api/desktop/latest", "/downloads/desktop-latest.json"]) {
      expect((await plainGet(path, headers)).status).toBe(status);
    }
  });
});

describe("token refresh", () => {
  it("rotates the refresh token: the new one works once, the old one never again", async () => {
    const first = await login();
    const second = await refresh(first.refresh);
    expect(second.status).toBe(200);
    expect(second.body.refresh).not.toBe(first.refresh);
    expect((await me(second.body.access)).status).toBe(200);

    expect(await refresh(first.refresh)).toEqual({ status: 401, body: { code: "INVALID_REFRESH", message: expect.any(String) } });
    const third = await refresh(second.body.refresh);
    expect(third.status).toBe(200);
    expect((await refresh(second.body.refresh)).body.code).toBe("INVALID_REFRESH");
  });

  it.each([
    ["an unknown token", async () => "fcr_unknown"],
    ["an expired token", async () => {
      await control.setConfig({ refreshTtlMs: 50 });
      const { refresh: token } = await login();
      await sleep(80);
      return token;
    }],
    ["a token whose sessions the service ended", async () => {
      const { refresh: token } = await login();
      expect(await control.endSessions(ALICE.email)).toBe(1);
      return token;
    }],
  ])("refuses %s with INVALID_REFRESH", async (_case, makeToken) => {
    const answer = await refresh(await makeToken());
    expect(answer).toEqual({ status: 401, body: { code: "INVALID_REFRESH", message: expect.any(String) } });
  });

  it("access tokens expire after their lifetime, and a refresh gives a working one", async () => {
    await control.setConfig({ accessTtlMs: 100 });
    const tokens = await login();
    expect((await me(tokens.access)).status).toBe(200);
    await sleep(150);
    expect(await me(tokens.access)).toEqual({ status: 401, body: { code: "UNAUTHORIZED", message: expect.any(String) } });
    const renewed = await refresh(tokens.refresh);
    expect((await me(renewed.body.access)).status).toBe(200);
  });

  it("the expire-access control makes every access token expire at once", async () => {
    const tokens = await login();
    expect(await control.expireAccess()).toBe(1);
    expect((await me(tokens.access)).body.code).toBe("UNAUTHORIZED");
  });
});

describe("the signed-in account", () => {
  it("GET /api/me gives the user's fields with a bearer token", async () => {
    const { access } = await login();
    expect(await me(access)).toEqual({
      status: 200,
      body: { id: 1, email: ALICE.email, first_name: "Alice", last_name: "Martin", organization_id: 7, role: "admin", email_verified: true },
    });
  });

  it.each<[string, (access: string) => Record<string, string>]>([
    ["no Authorization", () => ({})],
    ["an unknown token", () => ({ Authorization: "Bearer fca_unknown" })],
    ["a lower-case scheme", (access) => ({ Authorization: `bearer ${access}` })],
    ["an empty bearer", () => ({ Authorization: "Bearer " })],
  ])("GET /api/me with %s is 401 UNAUTHORIZED", async (_case, headers) => {
    const { access } = await login();
    const answer = await api("GET", "/api/me", { headers: headers(access) });
    expect(answer).toEqual({ status: 401, body: { code: "UNAUTHORIZED", message: expect.any(String) } });
  });

  it("logout ends the session of the refresh token: its access and refresh tokens stop working", async () => {
    const phone = await login();
    const desk = await login();
    expect(await api("POST", "/api/auth/logout", { token: desk.access, body: { refresh: desk.refresh } })).toEqual({ status: 200, body: { ok: true } });
    expect((await me(desk.access)).status).toBe(401);
    expect((await refresh(desk.refresh)).body.code).toBe("INVALID_REFRESH");
    expect((await me(phone.access)).status).toBe(200);
  });

  it("logout never ends another user's session", async () => {
    await control.seedAccount({ email: "carol@example.test", password: "carol-pass" });
    const alice = await login();
    const carol = await login("carol@example.test", "carol-pass");
    expect((await api("POST", "/api/auth/logout", { token: alice.access, body: { refresh: carol.refresh } })).status).toBe(200);
    expect((await refresh(carol.refresh)).status).toBe(200);
  });

  it("logout needs a bearer token", async () => {
    const { refresh: token } = await login();
    expect((await api("POST", "/api/auth/logout", { body: { refresh: token } })).body.code).toBe("UNAUTHORIZED");
  });

  it("resend-verification answers the same for any address and counts mails of unverified accounts", async () => {
    for (const email of [BOB.email, ALICE.email, "nobody@example.test"]) {
      expect(await api("POST", "/api/auth/resend-verification", { body: { email } })).toEqual({ status: 200, body: { ok: true } });
    }
    const counts = Object.fromEntries((await control.accounts()).map((a) => [a.email, a.verification_mails_sent]));
    expect(counts).toEqual({ [ALICE.email]: 0, [BOB.email]: 1 });
  });
});

describe("account deletion", () => {
  it("requests, reports and withdraws a deletion with a seven-day delay", async () => {
    const { access } = await login();
    expect(await api("GET", "/api/me/deletion", { token: access })).toEqual({ status: 200, body: { deletion: null } });

    const requested = await api("DELETE", "/api/me", { token: access });
    expect(requested.status).toBe(200);
    expect(requested.body).toEqual({ status: "pending", requested_at: expect.any(String), scheduled_for: expect.any(String) });
    const delay = Date.parse(requested.body.scheduled_for) - Date.parse(requested.body.requested_at);
    expect(delay).toBe(7 * 24 * 3600 * 1000);
    expect((await api("GET", "/api/me/deletion", { token: access })).body).toEqual({ deletion: requested.body });
    expect((await api("DELETE", "/api/me", { token: access })).body).toEqual(requested.body);

    expect((await api("POST", "/api/me/deletion/cancel", { token: access })).status).toBe(200);
    expect((await api("GET", "/api/me/deletion", { token: access })).body).toEqual({
      deletion: { status: "cancelled", requested_at: requested.body.requested_at, scheduled_for: null },
    });
    expect(await api("POST", "/api/me/deletion/cancel", { token: access })).toEqual({
      status: 409,
      body: { code: "NO_PENDING_DELETION", message: expect.any(String) },
    });
    expect((await me(access)).status).toBe(200);
  });

  it("reports a seeded pending request without a purge date", async () => {
    await control.seedAccount({ email: "dan@example.test", password: "p", deletion: { status: "pending", requested_at: "2026-12-14T10:00:00.000Z" } });
    const { access } = await login("dan@example.test", "p");
    expect((await api("GET", "/api/me/deletion", { token: access })).body).toEqual({
      deletion: { status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: null },
    });
  });

  it.each([
    ["GET", "/api/me/deletion"],
    ["DELETE", "/api/me"],
    ["POST", "/api/me/deletion/cancel"],
  ])("%s %s needs a bearer token", async (method, path) => {
    expect((await api(method, path)).status).toBe(401);
  });
});

describe("health, version and update sources", () => {
  it("answer their JSON bodies to plain requests", async () => {
    expect(await plainGet("/api/health")).toEqual({ status: 200, body: { status: "ok" } });
    expect((await plainGet("/api/version")).body).toEqual({ version: "1.0.12", api: expect.any(String) });
    expect((await plainGet("/api/desktop/latest")).body).toEqual({
      version: "1.0.12",
      downloadUrl: `${cloud.url}/downloads/Corvalinde-setup.exe`,
      releasePageUrl: `${cloud.url}/application-pc`,
    });
    expect((await plainGet("/downloads/desktop-latest.json")).body).toEqual({
      desktopVersion: "1.0.12",
      desktopDownloadUrl: `${cloud.url}/downloads/Corvalinde-setup.exe`,
    });
  });

  it("a source set to null answers 404 and a replaced body is answered as given", async () => {
    await control.setPublic({ desktopLatest: null, downloadsLatest: { desktopVersion: "1.0.13" }, health: {} });
    expect((await plainGet("/api/desktop/latest")).status).toBe(404);
    expect((await plainGet("/downloads/desktop-latest.json")).body).toEqual({ desktopVersion: "1.0.13" });
    expect((await plainGet("/api/health")).body).toEqual({});
  });

  it("refuses unknown sources and non-object bodies", async () => {
    await expect(control.setPublic({ nope: {} } as never)).rejects.toThrow(/unknown source/);
    await expect(control.setPublic({ health: "ok" } as never)).rejects.toThrow(/JSON object or null/);
  });
});

describe("fault injection", () => {
  it("answers a status to the next N matching requests only", async () => {
    await control.addFault({ kind: "status", status: 503, path: "/api/health", times: 2 });
    expect((await plainGet("/api/version")).status).toBe(200);
    expect(await plainGet("/api/health")).toEqual({ status: 503, body: { code: "SERVICE_UNAVAILABLE", message: expect.any(String) } });
    expect((await plainGet("/api/health")).status).toBe(503);
    expect((await plainGet("/api/health")).status).toBe(200);
    expect(await control.faults()).toEqual([]);
  });

  it("matches by method and path prefix, and answers a given body, raw text and headers", async () => {
    const { access } = await login();
    await control.addFault({ kind: "status", status: 429, method: "DELETE", path: "/api/me*", headers: { "Retry-After": "2" } });
    await control.addFault({ kind: "status", status: 500, path: "/api/me/*", rawBody: "<html>boom</html>" });
    await control.addFault({ kind: "status", status: 401, path: "/api/me", body: { code: "SESSION_REVOKED", message: "x" } });

    expect(await api("GET", "/api/me/deletion", { token: access })).toEqual({ status: 500, body: "<html>boom</html>" });
    const limited = await fetch(`${cloud.url}/api/me`, { method: "DELETE", headers: { "X-Client-Platform": "desktop", Authorization: `Bearer ${access}` } });
    expect(limited.status).toBe(429);
    expect(limited.headers.get("retry-after")).toBe("2");
    expect(await limited.json()).toEqual({ code: "RATE_LIMITED", message: expect.any(String) });
    expect(await me(access)).toEqual({ status: 401, body: { code: "SESSION_REVOKED", message: "x" } });
    expect((await me(access)).status).toBe(200);
  });

  it("answers a raw non-JSON body as text", async () => {
    await control.addFault({ kind: "status", status: 404, rawBody: "Not Found" });
    const res = await fetch(`${cloud.url}/api/health`, { headers: { Accept: "application/json" } });
    expect(res.status).toBe(404);
    expect(await res.text()).toBe("Not Found");
  });

  it("a status fault with a null body answers an empty body", async () => {
    await control.addFault({ kind: "status", status: 204, body: null });
    const res = await fetch(`${cloud.url}/api/health`, { headers: { Accept: "application/json" } });
    expect(res.status).toBe(204);
    expect(await res.text()).toBe("");
  });

  it("drops the connection, and the next request is served", async () => {
    await control.addFault({ kind: "drop", path: "/api/auth/login" });
    await expect(api("POST", "/api/auth/login", { body: { email: ALICE.email, password: ALICE.password, ...CLIENT_INFO } })).rejects.toThrow();
    await login();
    expect((await control.requests("/api/auth/login")).map((r) => r.fault)).toEqual(["drop", null]);
  });

  it("delays the answer, then answers normally", async () => {
    await control.addFault({ kind: "delay", delayMs: 250 });
    const started = Date.now();
    expect((await plainGet("/api/health")).status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(240);
  });

  it("answers late: the request takes effect at once, its answer comes after the delay", async () => {
    await control.addFault({ kind: "late", path: "/api/auth/login", delayMs: 300 });
    const started = Date.now();
    const answering = login();
    await sleep(150);
    expect((await control.accounts()).find((a) => a.email === ALICE.email)!.sessions).toBe(1);
    await answering;
    expect(Date.now() - started).toBeGreaterThanOrEqual(290);
  });

  it("a delay can come before a status", async () => {
    await control.addFault({ kind: "status", status: 500, delayMs: 150 });
    const started = Date.now();
    expect((await plainGet("/api/health")).status).toBe(500);
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);
  });

  it("stalls after the headers: the status arrives, the body never does", async () => {
    await control.addFault({ kind: "stall", status: 200 });
    const abort = new AbortController();
    const res = await fetch(`${cloud.url}/api/health`, { headers: { Accept: "application/json" }, signal: abort.signal });
    expect(res.status).toBe(200);
    const body = res.text().then(() => "body", () => "aborted");
    const outcome = await Promise.race([body, sleep(300).then(() => "still waiting")]);
    expect(outcome).toBe("still waiting");
    abort.abort();
    expect(await body).toBe("aborted");
  });

  it("hangs without answering", async () => {
    await control.addFault({ kind: "hang" });
    const abort = new AbortController();
    const answer = fetch(`${cloud.url}/api/health`, { headers: { Accept: "application/json" }, signal: abort.signal }).then(() => "answered", () => "aborted");
    expect(await Promise.race([answer, sleep(300).then(() => "still waiting")])).toBe("still waiting");
    abort.abort();
    expect(await answer).toBe("aborted");
  });

  it("close() ends stalled and hanging connections", async () => {
    const other = await startFakeCloud();
    const otherControl = fakeCloudControl(other.url);
    await otherControl.addFault({ kind: "stall" });
    await otherControl.addFault({ kind: "hang" });
    // Either request may meet either fault first; each outcome is caught at
    // once so that a rejection while close() runs is not left unhandled.
    const outcome = () =>
      fetch(`${other.url}/api/health`, { headers: { Accept: "application/json" } })
        .then((r) => r.text())
        .then(
          () => "answered",
          () => "ended",
        );
    const stalled = outcome();
    const hanging = outcome();
    await sleep(100);
    await other.close();
    expect(await Promise.all([stalled, hanging])).toEqual(["ended", "ended"]);
  });

  it.each([
    [{ kind: "explode" }, /kind must be/],
    [{ kind: "status" }, /status must be/],
    [{ kind: "delay" }, /needs delayMs/],
    [{ kind: "late" }, /needs delayMs/],
    [{ kind: "drop", path: "api/me" }, /path must start/],
    [{ kind: "drop", times: 0 }, /times must be/],
  ])("refuses the fault %j", async (request, message) => {
    await expect(control.addFault(request as never)).rejects.toThrow(message);
  });

  it("never touches the controls", async () => {
    await control.addFault({ kind: "drop" });
    expect(await control.accounts()).toHaveLength(2);
    expect(await control.faults()).toHaveLength(1);
  });
});

describe("request log", () => {
  it("records API requests with secrets redacted, their status and fault, and not the controls", async () => {
    const { access } = await login();
    await me(access);
    await control.addFault({ kind: "status", status: 500, path: "/api/health" });
    await plainGet("/api/health");
    const requests = await control.requests();
    expect(requests.map((r) => [r.method, r.path, r.status, r.fault])).toEqual([
      ["POST", "/api/auth/login", 200, null],
      ["GET", "/api/me", 200, null],
      ["GET", "/api/health", 500, "status"],
    ]);
    expect(requests[0].body).toEqual({ email: ALICE.email, password: "[redacted]", ...CLIENT_INFO });
    expect(requests[1].headers.authorization).toBe("Bearer [redacted]");
    expect(requests[1].headers["x-client-platform"]).toBe("desktop");
    expect(JSON.stringify(requests)).not.toContain(access);
    expect(JSON.stringify(requests)).not.toContain(ALICE.password);
  });

  it("redacts the refresh token of refresh and logout bodies, and can be cleared", async () => {
    const tokens = await login();
    await refresh(tokens.refresh);
    expect((await control.requests("/api/auth/refresh"))[0].body).toEqual({ refresh: "[redacted]", ...CLIENT_INFO });
    await control.clearRequests();
    expect(await control.requests()).toEqual([]);
  });

  it("shows a JSON body parsed and any other body by its size", async () => {
    const form = Buffer.concat([Buffer.from('--b\r\nContent-Disposition: form-data; name="file"; filename="a.jpg"\r\n\r\n'), Buffer.from([0xff, 0xd8, 0x7b, 0x00]), Buffer.from("\r\n--b--\r\n")]);
    const bySize = (bytes: number) => ({ contentType: "multipart/form-data; boundary=b", bytes });
    const cases: [string | Buffer, unknown][] = [
      ['{"password":"x","n":1}', { password: "[redacted]", n: 1 }],
      [' \n\t[1, "a"]', [1, "a"]],
      ["-12", -12],
      ["true", true],
      [form, bySize(form.length)],
      ["-x", bySize(2)],
      [Buffer.from([0x00, 0xff, 0x7b]), bySize(3)],
      ['{"a":', bySize(5)],
    ];
    for (const [body] of cases) {
      await fetch(`${cloud.url}/api/media/upload-v2`, { method: "POST", headers: { "Content-Type": "multipart/form-data; boundary=b" }, body: Buffer.from(body) });
    }
    expect((await control.requests("/api/media/upload-v2")).map((r) => r.body)).toEqual(cases.map(([, described]) => described));
  });
});

describe("controls", () => {
  it("refuse a duplicate e-mail with 409 and a bad seed with 400", async () => {
    await expect(control.seedAccount({ ...ALICE, email: "ALICE@example.test" })).rejects.toThrow(/409/);
    await expect(control.seedAccount({ email: "x@example.test", password: "p", role: "king" as never })).rejects.toThrow(/400 role/);
    await expect(control.seedAccount({ email: "x@example.test", password: "" })).rejects.toThrow(/400 password/);
  });

  it("reset forgets accounts, sessions, faults and the log", async () => {
    const tokens = await login();
    await control.addFault({ kind: "drop", path: "/nowhere" });
    await control.setConfig({ accessTtlMs: 1 });
    await control.reset();
    expect(await control.accounts()).toEqual([]);
    expect(await control.faults()).toEqual([]);
    expect(await control.requests()).toEqual([]);
    expect(cloud.state.config.accessTtlMs).toBe(15 * 60 * 1000);
    expect((await refresh(tokens.refresh)).body.code).toBe("INVALID_REFRESH");
  });

  it("reset of a demo server seeds the demo account again", async () => {
    const demo = await startFakeCloud({ demo: true });
    try {
      const demoControl = fakeCloudControl(demo.url);
      await demoControl.reset();
      expect((await demoControl.accounts()).map((a) => [a.email, a.email_verified])).toEqual([[DEMO_ACCOUNT.email, true]]);
    } finally {
      await demo.close();
    }
  });

  it("refuse unknown settings", async () => {
    await expect(control.setConfig({ accessTtl: 5 } as never)).rejects.toThrow(/unknown setting/);
    await expect(control.setConfig({ accessTtlMs: -1 })).rejects.toThrow(/positive integer/);
  });
});

describe("command line", () => {
  it("with --port 0 --demo prints its address and lets the demo account sign in", async () => {
    const script = fileURLToPath(new URL("./server.mjs", import.meta.url));
    const child = spawn(process.execPath, [script, "--port", "0", "--demo"], { stdio: ["ignore", "pipe", "inherit"] });
    try {
      const url = await new Promise<string>((resolve, reject) => {
        let out = "";
        child.stdout.on("data", (chunk) => {
          out += chunk;
          const found = /^fake-cloud listening (http:\/\/127\.0\.0\.1:\d+)$/m.exec(out);
          if (found) resolve(found[1]);
        });
        child.once("exit", (code) => reject(new Error(`exited with ${code}: ${out}`)));
      });
      const answer = await fetch(`${url}/api/auth/login`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Client-Platform": "desktop" },
        body: JSON.stringify({ email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password, ...CLIENT_INFO }),
      });
      expect(answer.status).toBe(200);
    } finally {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      expect(await exited).toBe(0);
    }
  });

  it("refuses an unknown argument", async () => {
    const script = fileURLToPath(new URL("./server.mjs", import.meta.url));
    const child = spawn(process.execPath, [script, "--bogus"], { stdio: "ignore" });
    expect(await new Promise((resolve) => child.once("exit", resolve))).toBe(2);
  });
});

describe("quota and team", () => {
  it("answer the account's quota, its storage from the sync status, and its team with the invited members", async () => {
    const { access } = await login();
    expect(await api("GET", "/api/usage", { token: access })).toEqual({ status: 200, body: { period: "2026-12", usedActions: 0, monthlyLimit: 50, unlimited: false, remaining: 50 } });
    await control.setSyncStatus({ storage: { usedMb: 12.5, quotaMb: 2048 } });
    expect((await api("GET", "/api/usage/storage", { token: access })).body).toEqual({ usedMb: 12.5, quotaMb: 2048 });
    expect((await api("POST", "/api/team/invite", { token: access, body: { email: "lea@example.test", role: "member" } })).status).toBe(201);
    expect((await api("GET", "/api/team", { token: access })).body).toEqual({
      members: [
        { id: expect.anything(), full_name: "Alice Martin", email: ALICE.email, role: "admin", status: "active" },
        { id: "inv-1", full_name: "", email: "lea@example.test", role: "member", status: "invited" },
      ],
    });
  });

  it.each<[string, Record<string, unknown>, number, string]>([
    ["a malformed address", { email: "lea", role: "member" }, 400, "VALIDATION_ERROR"],
    ["an unknown role", { email: "lea@example.test", role: "chef" }, 400, "VALIDATION_ERROR"],
    ["the account's own address in another case", { email: "ALICE@example.test", role: "member" }, 409, "ALREADY_MEMBER"],
  ])("refuse an invitation of %s", async (_case, body, status, code) => {
    const { access } = await login();
    expect(await api("POST", "/api/team/invite", { token: access, body })).toMatchObject({ status, body: { code } });
  });

  it("need a bearer token, and answer no body for a quota a test removed", async () => {
    expect((await api("GET", "/api/team")).status).toBe(401);
    const { access } = await login();
    await control.setUsage({ usage: null });
    expect(await api("GET", "/api/usage", { token: access })).toEqual({ status: 200, body: null });
  });
});
