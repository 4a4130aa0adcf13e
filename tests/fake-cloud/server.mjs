// The fake cloud service: an HTTP server on the loopback address that answers the cloud API
// requests of the desktop program from state held in memory, checks what it receives, and
// offers test-only controls under /__control/ (see README.md in this folder).
//
//   node tests/fake-cloud/server.mjs [--port 8000] [--demo] [--access-ttl-ms N]
//
// `--port 0` picks a free port. Once ready it prints
// "fake-cloud listening http://127.0.0.1:<port>". Tests start it in-process with startFakeCloud.
import http from "node:http";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { AccountStore } from "./lib/accounts.mjs";
import { FaultQueue } from "./lib/faults.mjs";
import { checkAccess, checkBody } from "./lib/guards.mjs";
import { ANSWERED, fail, readBody, send } from "./lib/http.mjs";
import { RequestLog } from "./lib/request-log.mjs";
import { createRouter } from "./lib/router.mjs";
import { DEFAULT_ACCESS_TTL_MS, DEFAULT_REFRESH_TTL_MS, TokenStore } from "./lib/tokens.mjs";
import { accountModule } from "./routes/account.mjs";
import { aiModule } from "./routes/ai.mjs";
import { authModule } from "./routes/auth.mjs";
import { controlModule } from "./routes/control.mjs";
import { mediaModule } from "./routes/media.mjs";
import { publicModule } from "./routes/public.mjs";
import { syncModule } from "./routes/sync.mjs";
import { usageModule } from "./routes/usage.mjs";

const HOST = "127.0.0.1";
const DEFAULT_CLI_PORT = 8000;

/** The account seeded by --demo (and by startFakeCloud({demo: true})) so that a newcomer can sign in. */
export const DEMO_ACCOUNT = Object.freeze({
  email: "demo@corvalinde.test",
  password: "demo-corvalinde",
  first_name: "Camille",
  last_name: "Demo",
  organization_id: 1,
  role: "owner",
  verified: true,
});

/** The modules of API routes; a new area (sync, media, AI) is one more module in this list. */
const API_MODULES = [authModule, accountModule, publicModule, syncModule, usageModule, mediaModule, aiModule];

/** A fresh server state: configuration, accounts, tokens, faults, log, and each module's own part. */
function createState({ baseUrl, demo, accessTtlMs, refreshTtlMs }) {
  const config = { accessTtlMs, refreshTtlMs };
  const state = {
    config,
    accounts: new AccountStore(),
    tokens: new TokenStore(config),
    faults: new FaultQueue(),
    log: new RequestLog(),
    modules: {},
  };
  for (const module of API_MODULES) {
    if (module.createState) state.modules[module.name] = module.createState({ baseUrl });
  }
  if (demo) state.accounts.add(DEMO_ACCOUNT);
  return state;
}

/**
 * Starts the fake cloud on 127.0.0.1. Options: port (0, the default, picks a free one), demo
 * (seed DEMO_ACCOUNT), accessTtlMs, refreshTtlMs. Resolves with { url, port, state, close };
 * `state` is the live state object (reset refills the same object); close() ends every
 * connection, also stalled ones, and resolves when the server has stopped. Rejects when the
 * port cannot be bound.
 */
export function startFakeCloud(options = {}) {
  const settings = {
    demo: Boolean(options.demo),
    accessTtlMs: options.accessTtlMs ?? DEFAULT_ACCESS_TTL_MS,
    refreshTtlMs: options.refreshTtlMs ?? DEFAULT_REFRESH_TTL_MS,
  };
  const apiRouter = createRouter(API_MODULES.flatMap((m) => m.routes));
  const controlRouter = createRouter([...controlModule.routes, ...API_MODULES.flatMap((m) => m.controlRoutes ?? [])]);
  const shutdown = new AbortController();
  const state = {};
  let baseUrl = "";

  const reset = () => {
    for (const key of Object.keys(state)) delete state[key];
    Object.assign(state, createState({ baseUrl, ...settings }));
  };

  const server = http.createServer((req, res) => {
    const context = { state, baseUrl, control: { reset }, signal: shutdown.signal };
    handleRequest(req, res, context, apiRouter, controlRouter).catch((error) => {
      if (!shutdown.signal.aborted) console.error("fake-cloud: request failed:", error);
      send(res, fail(500, "INTERNAL_ERROR", "Erreur interne du service simulé."));
    });
  });

  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, HOST, () => {
      server.off("error", reject);
      const { port } = server.address();
      baseUrl = `http://${HOST}:${port}`;
      reset();
      const close = () =>
        new Promise((done) => {
          shutdown.abort();
          server.close(() => done());
          server.closeAllConnections();
        });
      resolve({ url: baseUrl, port, state, close });
    });
  });
}

/** Handles one request: controls directly; API requests through the log, the faults, the guards and the route. */
async function handleRequest(req, res, context, apiRouter, controlRouter) {
  const url = new URL(req.url, context.baseUrl);
  const read = await readBody(req);
  const bytes = read.bytes ?? Buffer.alloc(0);
  const ctx = { ...context, req, res, url, bytes, now: () => new Date() };

  if (url.pathname.startsWith("/__control/")) return dispatch(controlRouter, ctx);

  const entry = context.state.log.record(req, url, bytes);
  res.on("finish", () => {
    entry.status = res.statusCode;
  });
  if (read.tooLarge) return send(res, fail(413, "PAYLOAD_TOO_LARGE", "Requête trop volumineuse."));

  const fault = context.state.faults.take(req.method, url.pathname);
  if (fault) {
    entry.fault = fault.kind;
    if (fault.kind === "late") return dispatch(apiRouter, ctx, fault.delayMs);
    if (fault.delayMs > 0) await sleep(fault.delayMs, undefined, { signal: context.signal });
    if (fault.kind !== "delay") return applyFault(fault, req, res);
  }
  return dispatch(apiRouter, ctx);
}

/** Acts out a fault other than a plain delay. */
function applyFault(fault, req, res) {
  switch (fault.kind) {
    case "drop":
      req.socket.destroy();
      return;
    case "hang":
      return;
    case "stall":
      res.writeHead(fault.status, { "Content-Type": "application/json; charset=utf-8", ...fault.headers });
      res.flushHeaders();
      return;
    case "status":
      send(res, { status: fault.status, body: fault.body ?? null, rawBody: fault.rawBody, headers: fault.headers });
      return;
  }
}

/** Finds the route, runs its guards and its handler, and sends the answer (held `holdMs` first). */
async function dispatch(router, ctx, holdMs = 0) {
  const reply = async (answer) => {
    if (holdMs > 0) await sleep(holdMs, undefined, { signal: ctx.signal });
    send(ctx.res, answer);
  };
  const found = router.match(ctx.req.method, ctx.url.pathname);
  if (found.status === 404) return reply(fail(404, "NOT_FOUND", `Route inconnue : ${ctx.url.pathname}`));
  if (found.status === 405) return reply(fail(405, "METHOD_NOT_ALLOWED", `Méthode ${ctx.req.method} refusée.`));
  const { route, params } = found;
  ctx.params = params;
  const refused = checkAccess(route.access, ctx) ?? checkBody(route.body, ctx);
  if (refused) return reply(refused);
  const answer = await route.handler(ctx);
  if (answer !== ANSWERED) await reply(answer);
}

/** Reads the command line: --port N, --demo, --access-ttl-ms N. Throws on anything else. */
function parseArgs(argv) {
  const options = { port: DEFAULT_CLI_PORT, demo: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const number = (min) => {
      const value = Number(argv[++i]);
      if (!Number.isSafeInteger(value) || value < min) throw new Error(`${arg} needs a whole number from ${min}`);
      return value;
    };
    if (arg === "--port") options.port = number(0);
    else if (arg === "--demo") options.demo = true;
    else if (arg === "--access-ttl-ms") options.accessTtlMs = number(1);
    else throw new Error(`unknown argument ${arg}`);
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`fake-cloud: ${error.message}\nusage: server.mjs [--port N] [--demo] [--access-ttl-ms N]`);
    process.exit(2);
  }
  const cloud = await startFakeCloud(options);
  console.log(`fake-cloud listening ${cloud.url}`);
  if (options.demo) console.log(`fake-cloud demo account: ${DEMO_ACCOUNT.email}`);
  const stop = () => cloud.close().then(() => process.exit(0));
  process.once("SIGINT", stop);
  process.once("SIGTERM", stop);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(`fake-cloud: ${error.message}`);
    process.exit(1);
  });
}
