import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { syncLog as dataStoreLog } from "../data/sync/syncLogSink";
import { filterLogContext, getSyncLogLines, syncLog } from "./syncLog";

const lastLine = () => getSyncLogLines().at(-1)!;
/** The line without its leading time stamp. */
const body = (line: string) => line.replace(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z /, "");

let consoleCalls: { method: string; args: unknown[] }[];

beforeEach(() => {
  consoleCalls = [];
  for (const method of ["log", "warn", "error", "info", "debug"] as const) {
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void consoleCalls.push({ method, args }));
  }
});

afterEach(() => vi.restoreAllMocks());

describe("sync log ring", () => {
  it("keeps the newest 200 lines, oldest first", () => {
    for (let i = 1; i <= 250; i++) syncLog.info(`ligne ${i}`);
    const lines = getSyncLogLines();
    expect(lines).toHaveLength(200);
    expect(body(lines[0])).toBe("[INFO] ligne 51");
    expect(body(lines[199])).toBe("[INFO] ligne 250");
  });

  it("writes time, level, message and the filtered context as JSON, in the order given", () => {
    syncLog.warn("Push partiellement accepté", { batch: 1, acked: 2, failed: 1, summary: "x", details: [{ entity: "photo" }] });
    expect(lastLine()).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[WARN\] Push partiellement accepté \{"batch":1,"acked":2,"failed":1,"summary":"x","details":\[\{"entity":"photo"\}\]\}$/);
    syncLog.error("Échec");
    expect(body(lastLine())).toBe("[ERROR] Échec");
  });

  it("copies each line to the console method of its level, with the same filtered context", () => {
    syncLog.info("Un", { count: 1, accessToken: "secret-value" });
    syncLog.warn("Deux");
    syncLog.error("Trois", { n: 3 });
    syncLog.debug("Quatre", { n: 4 });
    expect(consoleCalls.map((c) => [c.method, c.args[0], String(c.args[1]).replace(/^\S+ /, ""), c.args[2]])).toEqual([
      ["log", "[Sync]", "Un", { count: 1 }],
      ["warn", "[Sync]", "Deux", undefined],
      ["error", "[Sync]", "Trois", { n: 3 }],
    ]);
    expect(consoleCalls[1].args).toHaveLength(2);
    expect(body(lastLine())).toBe('[ERROR] Trois {"n":3}');
  });

  it("receives the data store's bookkeeping lines", () => {
    dataStoreLog("INFO", "Rattachements photo->observation différés résolus", { resolved: 1, remaining: 0 });
    expect(body(lastLine())).toBe('[INFO] Rattachements photo->observation différés résolus {"resolved":1,"remaining":0}');
  });
});

describe("context filter", () => {
  it.each([
    ["secret keys at the top level", { accessToken: "a", refresh_token_present: true, clientSecret: "s", Password: "p", count: 3 }, { count: 3 }],
    ["a text of 180 characters stays whole", { message: "x".repeat(180) }, { message: "x".repeat(180) }],
    ["a longer text is cut", { message: "y".repeat(500) }, { message: `${"y".repeat(180)}…` }],
    ["lists and nested texts are not cut", { list: ["z".repeat(300)] }, { list: ["z".repeat(300)] }],
    [
      "headers and tokens of nested objects",
      { request: { url: "/api/sync/push", headers: { Authorization: "Bearer abc" }, body: { refresh: "r", token: "t", n: 1 } } },
      { request: { url: "/api/sync/push", body: { n: 1 } } },
    ],
    ["bearer tokens inside texts", { message: "refusé: Authorization: Bearer eyJabc.def" }, { message: "refusé: Authorization: Bearer [masqué]" }],
  ])("%s", (_name, context, expected) => {
    expect(filterLogContext(context)).toEqual(expected);
  });

  it("writes an error value as its name, message, code and status", () => {
    const error = Object.assign(new Error("Réseau indisponible"), { code: "NETWORK_ERROR", status: 0, config: { headers: { Authorization: "Bearer x" } } });
    syncLog.error("Échec de la synchronisation", { message: error.message, err: error });
    expect(body(lastLine())).toBe(
      '[ERROR] Échec de la synchronisation {"message":"Réseau indisponible","err":{"name":"Error","message":"Réseau indisponible","code":"NETWORK_ERROR","status":0}}',
    );
  });

  it("survives cycles", () => {
    const loop: Record<string, unknown> = { n: 1 };
    loop.self = loop;
    expect(filterLogContext({ loop })).toEqual({ loop: { n: 1, self: "[cycle]" } });
  });
});
