// Photos in Chromium against the harness: picked files imported into the
// account folder, then compressed by the host and rotated on the page's
// canvas into new files, as the galleries will do it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { harnessControl } from "../harness/harness.mjs";
import { openProgram } from "./chromium.mjs";
import { bundleForPage } from "./pageBundle.mjs";

let program;
let account;
before(async () => {
  const bundle = await bundleForPage("tests/e2e/photoServices.entry.ts");
  program = await openProgram();
  await program.page.evaluate(bundle);
  account = await program.page.evaluate(() => window.photoServices.bindWithObservation("5"));
});
after(async () => {
  await program?.close();
});

/** A JPEG made on the page: blue, with its top-left quarter red. */
function makeJpeg(width, height) {
  return program.page.evaluate(
    async ([w, h]) => {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext("2d");
      g.fillStyle = "#0000ff";
      g.fillRect(0, 0, w, h);
      g.fillStyle = "#ff0000";
      g.fillRect(0, 0, w / 2, h / 2);
      const blob = await window.photoServices.canvasToJpeg(canvas, 0.9);
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    },
    [width, height],
  );
}

/** Size, type and the colour at a few fractions of the picture at `path`, as the page decodes it. */
function describeImage(path, points = []) {
  return program.page.evaluate(
    async ([file, at]) => {
      const s = window.photoServices;
      const bytes = await s.files.readFile(file);
      const image = await s.loadImage(bytes);
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const g = canvas.getContext("2d");
      g.drawImage(image, 0, 0);
      const colour = ([fx, fy]) => {
        const [r, gr, b] = g.getImageData(Math.floor(fx * canvas.width), Math.floor(fy * canvas.height), 1, 1).data;
        return r > 200 && gr < 60 && b < 60 ? "red" : b > 200 && r < 60 && gr < 60 ? "blue" : `rgb(${r},${gr},${b})`;
      };
      const jpeg = bytes[0] === 0xff && bytes[1] === 0xd8;
      return { width: image.naturalWidth, height: image.naturalHeight, jpeg, colours: at.map(colour) };
    },
    [path, points],
  );
}

/** Writes the bytes into the user's pictures folder and picks them in the scripted dialog. */
async function pickedFiles(files) {
  const folder = join(program.harness.home, "Pictures", String(Math.random()).slice(2));
  mkdirSync(folder, { recursive: true });
  const paths = files.map(([name, bytes]) => {
    const path = join(folder, name);
    writeFileSync(path, Buffer.from(bytes));
    return path;
  });
  await harnessControl(program.harness, "dialog.script", { operation: "open", answer: paths });
  return program.page.evaluate(() => window.photoServices.pickImageFiles());
}

async function importPicked(files) {
  const sources = await pickedFiles(files);
  return program.page.evaluate(
    ([ids, sourcePaths]) => window.photoServices.importObservationPhotos({ ...ids, sourcePaths }),
    [{ projectId: account.projectId, meetingId: account.meetingId, observationId: account.observationId }, sources],
  );
}

const folderFiles = (relative) => (existsSync(join(account.root, relative)) ? readdirSync(join(account.root, relative)) : []);

test("a picked 4000 x 3000 photo is compressed into a new 1920 x 1440 JPEG, its marks cleared, the original kept", async () => {
  const [photo] = await importPicked([["IMG_0042.PNG", await makeJpeg(4000, 3000)]]);
  assert.match(photo.fileName, /^[0-9a-f-]{36}\.png$/);
  assert.equal(photo.localUri, `${account.root}/photos/observations/${account.observationId}/${photo.fileName}`);
  await program.page.evaluate((id) => window.photoServices.updatePhoto(id, { annotatedLocalUri: "/x/annotated.jpg", annotationsJson: '{"version":2,"shapes":[]}' }), photo.id);

  const compressed = await program.page.evaluate((id) => window.photoServices.compressPhoto(id), photo.id);
  assert.match(compressed.localUri, new RegExp(`^${account.root}/photos/compressed/[0-9a-f-]{36}\\.jpg$`));
  assert.equal(compressed.fileName, photo.fileName.replace(/\.png$/, ".jpg"));
  assert.equal(compressed.annotatedLocalUri, null);
  assert.equal(compressed.annotationsJson, null);
  assert.deepEqual(await describeImage(compressed.localUri, [[0.1, 0.1], [0.9, 0.9]]), { width: 1920, height: 1440, jpeg: true, colours: ["red", "blue"] });
  assert.ok(existsSync(photo.localUri), "the previous file stays");
  mkdirSync("test-results", { recursive: true });
  copyFileSync(compressed.localUri, "test-results/photo-compressed.jpg");

  // Compressing again starts from the current file and writes yet another one.
  const again = await program.page.evaluate((id) => window.photoServices.compressPhoto(id), photo.id);
  assert.notEqual(again.localUri, compressed.localUri);
  assert.equal(folderFiles("photos/compressed").length, 2);
});

test("rotation turns clockwise into a new file; four turns give the same path and write nothing, minus one turns three quarters", async () => {
  const [photo] = await importPicked([["facade.jpg", await makeJpeg(400, 300)]]);
  const rotated = await program.page.evaluate((id) => window.photoServices.rotatePhoto(id), photo.id);
  assert.match(rotated.localUri, /\/photos\/rotated\/[0-9a-f-]{36}\.jpg$/);
  // The red top-left quarter is now top-right.
  assert.deepEqual(await describeImage(rotated.localUri, [[0.9, 0.1], [0.1, 0.1]]), { width: 300, height: 400, jpeg: true, colours: ["red", "blue"] });
  copyFileSync(rotated.localUri, "test-results/photo-rotated.jpg");

  const before = folderFiles("photos/rotated").length;
  const same = await program.page.evaluate((path) => window.photoServices.rotateImageFile(path, 4), photo.localUri);
  assert.equal(same, photo.localUri);
  assert.equal(folderFiles("photos/rotated").length, before);
  const back = await program.page.evaluate((path) => window.photoServices.rotateImageFile(path, -1), photo.localUri);
  assert.deepEqual(await describeImage(back, [[0.1, 0.9]]), { width: 300, height: 400, jpeg: true, colours: ["red"] });
});

test("a too small maximum edge is raised to 640; GIF and BMP photos are decoded too", async () => {
  const [jpeg] = await importPicked([["a.jpg", await makeJpeg(1600, 1200)]]);
  const small = await program.page.evaluate((path) => window.photoServices.compressImageFile(path, { maxEdge: 100, quality: 0.2 }), jpeg.localUri);
  assert.deepEqual(await describeImage(small), { width: 640, height: 480, jpeg: true, colours: [] });

  // A 24-bit BMP, 3 x 2, bottom row stored first.
  const bmpPixels = [0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0];
  const bmpInfo = [40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, ...Array(24).fill(0)];
  const bmp = [0x42, 0x4d, 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, ...bmpInfo, ...bmpPixels];
  const gif = Array.from(execFileSync("convert", ["-size", "40x30", "xc:red", "gif:-"]));
  const [fromBmp, fromGif] = await importPicked([["scan.BMP", bmp], ["anim.gif", gif]]);
  for (const photo of [fromBmp, fromGif]) {
    const compressed = await program.page.evaluate((id) => window.photoServices.compressPhoto(id), photo.id);
    const image = await describeImage(compressed.localUri);
    assert.equal(image.jpeg, true, photo.fileName);
  }
});

test("an unreadable photo fails with the page's text and keeps its row", async () => {
  const [photo] = await importPicked([["broken.jpg", Array.from(Buffer.from("not an image"))]]);
  const failure = await program.page.evaluate((id) => window.photoServices.compressPhoto(id).then(() => "done", (e) => e.message), photo.id);
  assert.equal(failure, "Image illisible");
  const row = await program.page.evaluate((id) => window.photoServices.photosRepository.findById(id), photo.id);
  assert.equal(row.localUri, photo.localUri);
});

test("a dropped file is written from its bytes into photos/import-drop/ and survives the clean-up until it is imported", async () => {
  const bytes = await makeJpeg(64, 48);
  const result = await program.page.evaluate(async (content) => {
    const s = window.photoServices;
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(content)], "photo sans chemin.png", { type: "image/png" }));
    transfer.items.add(new File(["%PDF"], "plan.pdf", { type: "application/pdf" }));
    const paths = await s.importDroppedImageFiles(transfer.files);
    const removed = await s.cleanOrphanPhotoFiles();
    return { paths, removed };
  }, bytes);
  assert.equal(result.paths.length, 1);
  assert.match(result.paths[0], new RegExp(`^${account.root}/photos/import-drop/[0-9a-f-]{36}\\.png$`));
  assert.ok(existsSync(result.paths[0]));
});
