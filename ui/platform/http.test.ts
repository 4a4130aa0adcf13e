import { createServer, type IncomingMessage, type Server } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { closeDevelopmentServer, DEVELOPMENT_ORIGIN, DEVELOPMENT_PORT_WAIT_MS, listenOnDevelopmentPort } from "../../tests/harness/developmentPort";
import { readFileSync, statSync } from "node:fs";
import { mkdir } from "./fs";
import { platformFetch } from "./http";
import { appConfigDir } from "./path";

const BASE = DEVELOPMENT_ORIGIN;
const seen: { method?: string; url?: string; headers: IncomingMessage["headers"]; body: string }[] = [];
let server: Server;
let hangingClosed: Promise<void>;
let resolveHangingClosed: () => void;

beforeAll(async () => {
  hangingClosed = new Promise((resolve) => (resolveHangingClosed = resolve));
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (req.url === "/echo") {
        res.writeHead(201, { "Content-Type": "application/json", "X-Echo": "oui" });
        res.end(JSON.stringify({ got: JSON.parse(body) }));
      } else if (req.url === "/unauthorized") {
        res.writeHead(401, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ code: "UNAUTHORIZED" }));
      } else if (req.url === "/big") {
        const big = Buffer.alloc(3 * 1024 * 1024);
        for (let i = 0; i < big.length; i++) big[i] = i % 251;
        res.writeHead(200, { "Content-Type": "application/octet-stream" });
        res.end(big);
      } else if (req.url === "/hang") {
        res.socket?.on("close", () => resolveHangingClosed());
      } else {
        res.writeHead(500);
        res.end("boom");
      }
    });
  });
  await listenOnDevelopmentPort(server);
}, DEVELOPMENT_PORT_WAIT_MS);

afterAll(() => closeDevelopmentServer(server));

describe("platformFetch through the host", () => {
  it("sends method, headers and body, and reads the answer", async () => {
    const response = await platformFetch(`${BASE}/echo`, {
      method: "post",
      headers: { "Content-Type": "application/json", Authorization: "Bearer jeton" },
      body: JSON.stringify({ mot: "été" }),
      connectTimeout: 5000,
    });
    expect(response.status).toBe(201);
    expect(response.ok).toBe(true);
    expect(response.url).toBe(`${BASE}/echo`);
    expect(response.headers.get("x-echo")).toBe("oui");
    expect(await response.json()).toEqual({ got: { mot: "été" } });
    const request = seen.find((s) => s.url === "/echo");
    expect(request?.method).toBe("POST");
    expect(request?.headers.authorization).toBe("Bearer jeton");
  });

  it("resolves error statuses as answers", async () => {
    const denied = await platformFetch(`${BASE}/unauthorized`);
    expect([denied.status, denied.ok]).toEqual([401, false]);
    expect(await denied.json()).toEqual({ code: "UNAUTHORIZED" });
    const failed = await platformFetch(`${BASE}/other`);
    expect(failed.status).toBe(500);
    expect(await failed.text()).toBe("boom");
  });

  it("reads a large body whole, chunk by chunk", async () => {
    const bytes = new Uint8Array(await (await platformFetch(`${BASE}/big`)).arrayBuffer());
    expect(bytes.length).toBe(3 * 1024 * 1024);
    expect(bytes.every((b, i) => b === i % 251)).toBe(true);
  });

  it("writes a body into a file of the file scope, and nowhere else", async () => {
    await mkdir(await appConfigDir(), { recursive: true });
    const target = `${await appConfigDir()}/big.bin`;
    const saved = await (await platformFetch(`${BASE}/big`)).saveBodyTo(target);
    // The details are the placed file's own: a caller records them without a look-up.
    expect(saved).toEqual({ size: 3 * 1024 * 1024, modificationTime: Math.floor(statSync(target).mtimeMs) });
    expect(readFileSync(target).every((b, i) => b === i % 251)).toBe(true);
    const outside = `${await appConfigDir()}/../../Documents/big.bin`;
    const response = await platformFetch(`${BASE}/big`);
    await expect(response.saveBodyTo(outside)).rejects.toMatch(/^forbidden path: /);
    await expect(response.arrayBuffer()).rejects.toThrow("body written to a file");
  });

  it("refuses a URL outside the scope without sending it", async () => {
    const before = seen.length;
    await expect(platformFetch("http://127.0.0.1:8001/x")).rejects.toBe(
      "url not allowed on the configured scope: http://127.0.0.1:8001/x",
    );
    expect(seen.length).toBe(before);
  });

  it("aborts a request that hangs, and the connection is dropped", async () => {
    const controller = new AbortController();
    const pending = platformFetch(`${BASE}/hang`, { signal: controller.signal });
    setTimeout(() => controller.abort(), 200);
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    await hangingClosed;
    controller.abort();
    await expect(platformFetch(`${BASE}/echo`, { signal: controller.signal })).rejects.toMatchObject({ name: "AbortError" });
  });
});
