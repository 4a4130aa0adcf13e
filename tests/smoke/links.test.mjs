// The page scripts in the real window: links that open a new window (or are
// clicked with Ctrl) go to the system's default program; others stay in the
// web view. The default program for https is a recorder installed in this
// test's own XDG folders.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { startProgramSession } from "./webdriver.mjs";

let session;
let opened;
// The view stays on the program's own pages (its router may move from /index.html to /login meanwhile).
const STILL_IN_THE_PROGRAM = /^app:\/\/localhost\//;

function installRecorder(home) {
  opened = join(home, "opened.txt");
  const applications = join(home, "data", "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "corvalinde-test-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=sh -c 'echo "$1" >> ${opened}' recorder %u\n` +
      "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/ftp;\nNoDisplay=true\n",
  );
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(
    join(home, "config", "mimeapps.list"),
    "[Default Applications]\n" +
      ["https", "http", "ftp"].map((s) => `x-scheme-handler/${s}=corvalinde-test-recorder.desktop\n`).join(""),
  );
}

async function waitForOpened(count) {
  for (let i = 0; i < 50; ++i) {
    if (existsSync(opened) && readFileSync(opened, "utf8").trim().split("\n").length >= count) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return existsSync(opened) ? readFileSync(opened, "utf8").trim().split("\n") : [];
}

before(async () => {
  session = await startProgramSession({ prepareHome: installRecorder });
  await session.execute(`
    for (const [id, href, target] of [["blank", "https://example.com/doc", "_blank"],
                                      ["ftp", "ftp://example.com/file", "_blank"],
                                      ["plain", "https://example.com/plain", ""],
                                      ["stopped", "https://example.com/card", "_blank"]]) {
      const a = document.createElement("a");
      a.id = id; a.href = href; a.textContent = id;
      if (target) a.target = target;
      a.style.display = "block";
      document.body.prepend(a);
    }
    // A page handler that stops the click before it reaches the page scripts.
    document.getElementById("stopped").addEventListener("click", (e) => e.stopPropagation());
    return true;`);
});
after(async () => {
  await session?.close();
});

test("a _blank https link goes to the default program and the page stays", async () => {
  await session.click("#blank");
  assert.deepEqual(await waitForOpened(1), ["https://example.com/doc"]);
  assert.match(await session.url(), STILL_IN_THE_PROGRAM);
});

test("an ftp link is left to the web view, which opens nothing", async () => {
  await session.click("#ftp");
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await waitForOpened(1), ["https://example.com/doc"]);
  assert.match(await session.url(), STILL_IN_THE_PROGRAM);
});

test("a plain https link, or one whose click a handler stopped, still goes to the default program", async () => {
  await session.click("#plain");
  await session.click("#stopped");
  assert.deepEqual(await waitForOpened(3), ["https://example.com/doc", "https://example.com/plain", "https://example.com/card"]);
  assert.match(await session.url(), STILL_IN_THE_PROGRAM);
});
