// Measures, in the real window, the import of 50 photos of about 4 MB into an
// observation beside `cp` of the same files, and their compression to
// 1920 px beside `vipsthumbnail` of the same file to the same size and
// beside the page's own drawing canvas doing the same work; also the import's
// copies and rows apart, and the reading of an imported photo as the gallery
// shows it. Five rounds (BENCH_ROUNDS overrides it);
// prints each figure's median beside its target, with the load. Asserts
// nothing.
// Run: xvfb-run -a node tests/bench/photos.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";

import { bundleForPage } from "../e2e/pageBundle.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";

const COUNT = 50;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
/** Photos compressed on the canvas each round: the canvas takes about a second each. */
const CANVAS_COUNT = 5;

const load = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const timed = (fn) => {
  const started = performance.now();
  fn();
  return performance.now() - started;
};

const figures = {};
function record(name, value) {
  (figures[name] ??= { values: [], loads: [] }).values.push(value);
  figures[name].loads.push(load());
}
function summary(name, unit, target, digits = 2) {
  const { values, loads } = figures[name];
  return `  ${name}: median ${median(values).toFixed(digits)} ${unit} (target ${target}; rounds ${values.map((v) => v.toFixed(digits)).join(", ")}; load ${loads.map((l) => l.toFixed(1)).join(", ")})`;
}

const session = await startProgramSession({ startDrawing: true });
try {
  const appData = join(session.home, "data", "fr.corvalinde.desktop");
  const incoming = join(appData, "incoming");
  mkdirSync(incoming, { recursive: true });
  const first = join(incoming, "photo-00.jpg");
  execFileSync("convert", ["-seed", "7", "-size", "4000x3000", "plasma:fractal", "-quality", "92", first]);
  const sources = [first];
  for (let i = 1; i < COUNT; ++i) {
    const path = join(incoming, `photo-${String(i).padStart(2, "0")}.jpg`);
    copyFileSync(first, path);
    sources.push(path);
  }
  const mb = (statSync(first).size * COUNT) / 1e6;

  await session.waitForFirstScreen();
  await session.setTimeouts({ script: 15 * 60 * 1000 });
  await session.execute(`${await bundleForPage("tests/e2e/photoServices.entry.ts")}\nreturn true;`);
  const place = await session.executeAsync(`const [done] = arguments; window.photoServices.bindWithObservation("1").then(done, (e) => done({ error: String(e && e.message || e) }));`, []);
  if (place.error) throw new Error(place.error);

  for (let round = 1; round <= ROUNDS; ++round) {
    const cpTarget = join(appData, "cp-copy");
    rmSync(cpTarget, { recursive: true, force: true });
    mkdirSync(cpTarget);
    const cpMs = timed(() => execFileSync("cp", [...sources, cpTarget]));
    rmSync(cpTarget, { recursive: true });
    mkdirSync(cpTarget);
    const cpSyncMs = timed(() => execFileSync("sh", ["-c", 'cp "$@" && sync', "cp", ...sources, cpTarget]));
    rmSync(cpTarget, { recursive: true });
    const vipsFolder = join(appData, "vips-thumbnails");
    mkdirSync(vipsFolder, { recursive: true });
    // One process for every file, so that its start is not counted against each photo.
    const vipsMs = timed(() => execFileSync("vipsthumbnail", [...sources, "--size", "1920", "-o", `${vipsFolder}/%s.jpg[Q=74,strip]`])) / COUNT;
    rmSync(vipsFolder, { recursive: true });

    const page = await session.executeAsync(
      `
      const [place, sourcePaths, canvasCount, done] = arguments;
      (async () => {
        const s = window.photoServices;
        let t = performance.now();
        const photos = await s.importObservationPhotos({ ...place, sourcePaths });
        const importMs = performance.now() - t;
        t = performance.now();
        for (const photo of photos) await s.compressPhoto(photo.id);
        const compressMs = (performance.now() - t) / photos.length;
        // The compression as the page made it before: decoded, drawn and encoded on the canvas, then written.
        t = performance.now();
        for (const photo of photos.slice(0, canvasCount)) {
          const image = await s.loadImage(await s.files.readFile(photo.localUri));
          const size = s.compressedSize(image.naturalWidth, image.naturalHeight, 1920);
          const { canvas, context } = s.canvasOfSize(size.width, size.height);
          context.drawImage(image, 0, 0, size.width, size.height);
          const jpeg = await s.canvasToJpeg(canvas, 0.74);
          await s.files.writeFile(photo.localUri + ".canvas.jpg", new Uint8Array(await jpeg.arrayBuffer()));
        }
        const canvasMs = (performance.now() - t) / canvasCount;
        // The import's two phases alone: the copies (one host call) and the rows (one transaction).
        const folder = place.root + "/bench-phases-" + Date.now();
        await s.files.mkdir(folder, true);
        const targets = sourcePaths.map((from, i) => ({ from, to: folder + "/" + i + ".jpg" }));
        t = performance.now();
        await s.files.copyFiles(targets);
        const copiesMs = performance.now() - t;
        t = performance.now();
        await s.photosRepository.createAll(targets.map(({ to }, i) => ({ ...place, localUri: to, fileName: i + ".jpg", caption: null, isIncludedInReport: true })));
        const rowsMs = performance.now() - t;
        // What the gallery then does for each photo: its bytes read through the bridge, then decoded.
        t = performance.now();
        for (const photo of photos.slice(0, canvasCount)) {
          const image = await s.loadImage(await s.files.readFile(photo.localUri));
          await image.decode();
        }
        const showMs = (performance.now() - t) / canvasCount;
        return { importMs, compressMs, canvasMs, copiesMs, rowsMs, showMs };
      })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
      [place, sources, CANVAS_COUNT],
    );
    if (page.error) throw new Error(page.error);
    record("import speed / cp speed", cpMs / page.importMs);
    record("import speed / (cp then sync) speed", cpSyncMs / page.importMs);
    record("import", page.importMs / 1000);
    record("import's copies alone", page.copiesMs / 1000);
    record("import's rows alone", page.rowsMs / 1000);
    record("a photo read through the bridge and decoded, as the gallery shows it", page.showMs);
    record("cp", cpMs / 1000);
    record("cp then sync", cpSyncMs / 1000);
    record("compression, a photo", page.compressMs);
    record("compression before (page canvas), a photo", page.canvasMs);
    record("vipsthumbnail to 1920 px, a photo", vipsMs);
    record("compression / vipsthumbnail", page.compressMs / vipsMs);
    console.log(`[bench photos] round ${round}: import ${(page.importMs / 1000).toFixed(2)} s, cp ${(cpMs / 1000).toFixed(2)} s, cp+sync ${(cpSyncMs / 1000).toFixed(2)} s; compression ${page.compressMs.toFixed(0)} ms a photo (canvas ${page.canvasMs.toFixed(0)} ms, vipsthumbnail ${vipsMs.toFixed(0)} ms); load ${load()}`);
  }
  console.log(`[bench photos, real window] ${COUNT} photos, ${(mb / COUNT).toFixed(1)} MB each (${mb.toFixed(0)} MB), ${ROUNDS} rounds`);
  console.log(summary("import speed / cp speed", "x", "at least 0.5x"));
  console.log(summary("import speed / (cp then sync) speed", "x", "none"));
  console.log(summary("import", "s", "none"));
  console.log(summary("import's copies alone", "s", "none"));
  console.log(summary("import's rows alone", "s", "none"));
  console.log(summary("a photo read through the bridge and decoded, as the gallery shows it", "ms", "none", 0));
  console.log(summary("cp", "s", "none"));
  console.log(summary("cp then sync", "s", "none"));
  console.log(summary("compression / vipsthumbnail", "x", "at most 1.5x"));
  console.log(summary("compression, a photo", "ms", "none", 0));
  console.log(summary("compression before (page canvas), a photo", "ms", "none", 0));
  console.log(summary("vipsthumbnail to 1920 px, a photo", "ms", "none", 0));
} finally {
  await session.close();
}
