// Drives the real program window through WebKitWebDriver (the program enables
// automation when started with --automation). Needs a display (Xvfb).
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { bundleForPage } from "../e2e/pageBundle.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const programBinary = process.env.CORVALINDE_PROGRAM ?? join(root, "build/corvalinde");

/** The key under which WebDriver passes an element to a script or an action. */
export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// Resolves once the element's box has not moved for five frames (or after 3 s):
// a scroll the page starts a frame or two after a click is caught.
const WAIT_UNTIL_STILL = `
  const [element, done] = arguments;
  const end = performance.now() + 3000;
  let last = "", still = 0;
  const step = () => {
    const box = element.getBoundingClientRect();
    const now = [box.x, box.y, box.width, box.height].join();
    still = now === last ? still + 1 : 0;
    last = now;
    if (still >= 5 || performance.now() > end) done(true);
    else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

async function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
    s.on("error", rej);
  });
}

async function waitForDriver(base) {
  for (let i = 0; i < 100; ++i) {
    try {
      const r = await fetch(base + "/status");
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// The process ids started by `pid` (from any of its threads).
function childrenOf(pid) {
  return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean).map(Number),
  );
}

/** The process ids started by `pid`, at any depth. */
export function descendants(pid) {
  return childrenOf(pid).flatMap((child) => [child, ...descendants(child)]);
}

/** The sign-in button, or the frame's navigation: what the program shows once it has started. */
export const FIRST_SCREEN = `//button[normalize-space(.)="Se connecter"] | //nav[@aria-label="Navigation principale"]`;

/**
 * Starts the program (`binary`, the built one by default) under
 * WebKitWebDriver with fresh XDG folders (or the given `home`) and `env`
 * added to its environment. With `startDrawing` the window draws as a normal
 * start does (no GL where GL is only the software renderer): the driver's
 * screenshots then never answer, so read the X screen instead
 * (screenOfDisplay). Returns a small session client.
 */
export async function startProgramSession({ home, prepareHome, env: extraEnv, binary = programBinary, startDrawing = false } = {}) {
  const ownHome = home ?? mkdtempSync(join(tmpdir(), "corvalinde-window-"));
  prepareHome?.(ownHome);
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: ownHome,
    XDG_DATA_HOME: join(ownHome, "data"),
    XDG_STATE_HOME: join(ownHome, "state"),
    XDG_CONFIG_HOME: join(ownHome, "config"),
    ...extraEnv,
  };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  await waitForDriver(base);

  async function call(method, path, body) {
    const r = await fetch(base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  const startedAt = Date.now();
  const created = await call("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...(startDrawing ? ["--start-drawing"] : [])] } } },
  });
  const id = created.sessionId;
  const s = (p) => `/session/${id}${p}`;
  return {
    startedAt,
    home: ownHome,
    title: () => call("GET", s("/title")),
    url: () => call("GET", s("/url")),
    navigate: (url) => call("POST", s("/url"), { url }),
    rect: () => call("GET", s("/window/rect")),
    setRect: (rect) => call("POST", s("/window/rect"), rect),
    /** Minimises the window as the window manager would. */
    minimize: () => call("POST", s("/window/minimize"), {}),
    execute: (script, args = []) => call("POST", s("/execute/sync"), { script, args }),
    executeAsync: (script, args = []) => call("POST", s("/execute/async"), { script, args }),
    screenshot: () => call("GET", s("/screenshot")),
    /** Sets the session's time-outs in ms, e.g. { script: 600000 } for long scripts. */
    setTimeouts: (timeouts) => call("POST", s("/timeouts"), timeouts),
    /** Closes the window as its close button would. */
    closeWindow: () => call("DELETE", s("/window")),
    /** The program's process id (the driver's own child). */
    programPid: () => childrenOf(driver.pid).find((pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").startsWith(binary)),
    /** The id of the first element that the XPath expression finds; rejects when there is none. */
    async find(xpath) {
      return Object.values(await call("POST", s("/element"), { using: "xpath", value: xpath }))[0];
    },
    /**
     * Clicks the element once it stands still, as a person clicks what they
     * see: a click sent while the page scrolls lands where the element was, on
     * something else.
     */
    async clickElement(id) {
      await this.executeAsync(WAIT_UNTIL_STILL, [{ [ELEMENT_KEY]: id }]);
      return call("POST", s(`/element/${id}/click`), {});
    },
    /** Runs WebDriver input action sequences (pointer moves, presses), as a user's hand would. */
    performActions: (actions) => call("POST", s("/actions"), { actions }),
    /** Empties the field and types the text into it, key by key. */
    async typeInto(id, text) {
      await call("POST", s(`/element/${id}/clear`), {});
      return call("POST", s(`/element/${id}/value`), { text });
    },
    async click(selector) {
      const element = await call("POST", s("/element"), { using: "css selector", value: selector });
      return this.clickElement(Object.values(element)[0]);
    },
    /** The id of the first element at `xpath`, waiting up to `timeout` ms for it to appear. */
    async waitForXPath(xpath, timeout = 15000) {
      const end = Date.now() + timeout;
      for (;;) {
        try {
          return Object.values(await call("POST", s("/element"), { using: "xpath", value: xpath }))[0];
        } catch (error) {
          if (Date.now() > end) throw new Error(`nothing at ${xpath}: ${error.message}`);
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    },
    /** Clicks the first element at `xpath` once it appears and stands still. */
    async clickXPath(xpath) {
      return this.clickElement(await this.waitForXPath(xpath));
    },
    /** Types `text` into the first element at `xpath` once it appears, as key presses. */
    async typeXPath(xpath, text) {
      return call("POST", s(`/element/${await this.waitForXPath(xpath)}/value`), { text });
    },
    /** Resolves once the program shows its first screen: the sign-in form, or the frame of a signed-in user. */
    async waitForFirstScreen(timeout = 30000) {
      return this.waitForXPath(FIRST_SCREEN, timeout);
    },
    async close() {
      try {
        await call("DELETE", s(""));
      } finally {
        driver.kill("SIGTERM");
        if (!home) rmSync(ownHome, { recursive: true, force: true });
      }
    },
  };
}

/**
 * Starts the program (as `startProgramSession`) and, once its page is
 * ready, runs the bundle of the program modules that `entry` gathers in it.
 * `sessionOptions` go to `startProgramSession`.
 */
export async function startProgramWithBundle(entry, sessionOptions = {}) {
  const bundle = await bundleForPage(entry);
  const session = await startProgramSession(sessionOptions);
  await session.waitForFirstScreen();
  await session.execute(`${bundle}\nreturn true;`);
  return session;
}
