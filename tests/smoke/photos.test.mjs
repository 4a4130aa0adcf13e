// The photo road once in the real window (WebKitGTK): a photo dropped as
// bytes, imported into an observation, compressed by the host and rotated on
// the page's canvas, every file going through the real bridge.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/photoServices.entry.ts");
});
after(async () => {
  await session?.close();
});

/** Whether the program has a library whose file name contains `name` loaded. */
const programMaps = (name) => readFileSync(`/proc/${session.programPid()}/maps`, "utf8").includes(name);

test("a dropped photo is imported, compressed to 1920 px and rotated in the real window", async () => {
  // The image library comes with the first image, not with the start.
  assert.equal(programMaps("libvips"), false);
  const result = await session.executeAsync(`
    const done = arguments[0];
    (async () => {
      const s = window.photoServices;
      const place = await s.bindWithObservation("9");
      const canvas = document.createElement("canvas");
      canvas.width = 4000;
      canvas.height = 3000;
      const g = canvas.getContext("2d");
      g.fillStyle = "#0000ff";
      g.fillRect(0, 0, 4000, 3000);
      g.fillStyle = "#ff0000";
      g.fillRect(0, 0, 2000, 1500);
      const jpeg = await s.canvasToJpeg(canvas, 0.9);
      const [dropped] = await s.importDroppedImageFiles([new File([jpeg], "photo.jpg", { type: "image/jpeg" })]);
      const [photo] = await s.importObservationPhotos({ projectId: place.projectId, meetingId: place.meetingId, observationId: place.observationId, sourcePaths: [dropped] });
      const compressed = await s.compressPhoto(photo.id);
      const rotated = await s.rotatePhoto(photo.id);
      const size = async (path) => {
        const image = await s.loadImage(await s.files.readFile(path));
        return [image.naturalWidth, image.naturalHeight];
      };
      return { dropped, photo, compressed, rotated, sizes: [await size(compressed.localUri), await size(rotated.localUri)] };
    })().then(done, (e) => done({ error: String(e && e.message || e) }));`);
  assert.equal(result.error, undefined, result.error);
  assert.match(result.dropped, /\/photos\/import-drop\/[0-9a-f-]{36}\.jpg$/);
  assert.match(result.compressed.localUri, /\/photos\/compressed\/[0-9a-f-]{36}\.jpg$/);
  assert.match(result.rotated.localUri, /\/photos\/rotated\/[0-9a-f-]{36}\.jpg$/);
  assert.deepEqual(result.sizes, [
    [1920, 1440],
    [1440, 1920],
  ]);
  for (const path of [result.dropped, result.photo.localUri, result.compressed.localUri, result.rotated.localUri]) assert.ok(existsSync(path), path);
  assert.equal(programMaps("libvips"), true);
});

test("a file address, as a drop the page leaves unhandled would open, is never navigated to", async () => {
  await session.execute(`window.location.href = "file:///etc/hostname"; return true;`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.match(await session.url(), /^app:\/\/localhost\//);
  assert.equal(await session.execute("return typeof window.photoServices;"), "object");
});
