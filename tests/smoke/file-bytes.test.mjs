// Large files through the real window's bridge (WebKitGTK): bytes written by
// the page land on disk unchanged, and a file on disk reaches the page
// unchanged, whatever the chunks the web process and the host cut them into.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { closeDevelopmentServer, DEVELOPMENT_ORIGIN, listenOnDevelopmentPort } from "../fake-cloud/development-port.mjs";
import { startProgramWithBundle } from "./webdriver.mjs";

const MB = 1024 * 1024;
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

let session;
let dataDir;
before(async () => {
  session = await startProgramWithBundle("tests/smoke/fileBytes.entry.ts");
  await session.setTimeouts({ script: 120000 });
  dataDir = await session.executeAsync(`
    const done = arguments[0];
    const f = window.fileBytes;
    f.mkdir("bytes", { baseDir: "AppData", recursive: true }).then(() => f.appDataDir()).then(done, (e) => done({ error: String(e) }));`);
  assert.equal(typeof dataDir, "string", JSON.stringify(dataDir));
});
after(async () => {
  await session?.close();
});

test("files of every size up to 16 MB written by the page reach the disk byte for byte", async () => {
  // Sizes around the host's and WebKit's chunk sizes, where a lost or repeated chunk would show.
  const sizes = [0, 1, 65535, 65536, 65537, MB - 1, MB, MB + 1, 16 * MB + 3];
  const written = await session.executeAsync(
    `
    const [sizes, done] = arguments;
    const f = window.fileBytes;
    (async () => {
      const out = [];
      for (const size of sizes) {
        await f.writeFile("bytes/w-" + size + ".bin", f.pattern(size, size + 7), { baseDir: "AppData" });
        out.push(await f.sha256(f.pattern(size, size + 7)));
      }
      return out;
    })().then(done, (e) => done({ error: String(e) }));`,
    [sizes],
  );
  assert.ok(Array.isArray(written), JSON.stringify(written));
  sizes.forEach((size, i) => {
    const onDisk = readFileSync(join(dataDir, "bytes", `w-${size}.bin`));
    assert.equal(onDisk.length, size, `size ${size}`);
    assert.equal(sha256(onDisk), written[i], `size ${size}`);
  });
});

test("a 16 MB file read by the page arrives whole, then written back it is the same file", async () => {
  const size = 16 * MB + 5;
  const original = Buffer.alloc(size);
  for (let i = 0; i < size; ++i) original[i] = (i * 2654435761) >>> 24;
  writeFileSync(join(dataDir, "bytes", "big.bin"), original);
  const read = await session.executeAsync(`
    const done = arguments[0];
    const f = window.fileBytes;
    (async () => {
      const bytes = await f.readFile("bytes/big.bin", { baseDir: "AppData" });
      await f.writeFile("bytes/big-copy.bin", bytes, { baseDir: "AppData" });
      return { length: bytes.length, sha: await f.sha256(bytes) };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.deepEqual(read, { length: size, sha: sha256(original) });
  assert.ok(readFileSync(join(dataDir, "bytes", "big-copy.bin")).equals(original));
});

test("a write outside the file scope is still refused, large body or not", async () => {
  const refused = await session.executeAsync(`
    const done = arguments[0];
    window.fileBytes.writeFile("/tmp/outside-scope.bin", new Uint8Array(4 * 1024 * 1024)).then(() => done("written"), (e) => done(String(e)));`);
  assert.match(refused, /forbidden path/);
});

test("a 4 MB download that the host writes into a file arrives whole, with the placed file's size and time of last change", async () => {
  const photo = Buffer.alloc(4 * MB + 3);
  for (let i = 0; i < photo.length; ++i) photo[i] = (i * 2246822519) >>> 24;
  const server = createServer((_req, res) => {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": photo.length });
    res.end(photo);
  });
  await listenOnDevelopmentPort(server);
  try {
    const target = join(dataDir, "bytes", "photo.jpg");
    const saved = await session.executeAsync(
      `
      const [url, path, done] = arguments;
      window.fileBytes.download(url, path).then(done, (e) => done({ error: String(e) }));`,
      [`${DEVELOPMENT_ORIGIN}/photo`, target],
    );
    assert.deepEqual(saved, { size: photo.length, modificationTime: Math.floor(statSync(target).mtimeMs) });
    assert.ok(readFileSync(target).equals(photo));
  } finally {
    await closeDevelopmentServer(server);
  }
});
