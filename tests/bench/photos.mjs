// Measures, in the real window, the import of 50 photos of about 4 MB into an
// observation and then their compression, beside `cp` of the same files.
// Prints figures; asserts nothing.
// Run: xvfb-run -a node tests/bench/photos.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";

import { bundleForPage } from "../e2e/pageBundle.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";

const COUNT = 50;
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

const session = await startProgramSession();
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
  const bytes = statSync(first).size * COUNT;

  const cpTarget = join(appData, "cp-copy");
  mkdirSync(cpTarget);
  let started = performance.now();
  execFileSync("cp", [...sources, cpTarget]);
  const cpMs = performance.now() - started;
  rmSync(cpTarget, { recursive: true });
  mkdirSync(cpTarget);
  started = performance.now();
  execFileSync("sh", ["-c", 'cp "$@" && sync', "cp", ...sources, cpTarget]);
  const cpSyncMs = performance.now() - started;

  await session.waitForFirstScreen();
  await session.setTimeouts({ script: 15 * 60 * 1000 });
  await session.execute(`${await bundleForPage("tests/e2e/photoServices.entry.ts")}\nreturn true;`);
  const figures = await session.executeAsync(
    `
    const [sourcePaths, done] = arguments;
    (async () => {
      const s = window.photoServices;
      const { projectId, meetingId, observationId } = await s.bindWithObservation("1");
      let t = performance.now();
      const photos = await s.importObservationPhotos({ projectId, meetingId, observationId, sourcePaths });
      const importMs = performance.now() - t;
      t = performance.now();
      for (const photo of photos) await s.compressPhoto(photo.id);
      const compressMs = performance.now() - t;
      return { importMs, compressMs };
    })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
    [sources],
  );
  if (figures.error) throw new Error(figures.error);
  const mb = bytes / 1e6;
  console.log(`[bench photos, real window] ${COUNT} photos, ${(mb / COUNT).toFixed(1)} MB each (${mb.toFixed(0)} MB)`);
  console.log(`  import into an observation: ${seconds(figures.importMs)} (${(mb / (figures.importMs / 1000)).toFixed(0)} MB/s)`);
  console.log(`  cp of the same files: ${seconds(cpMs)} (${(mb / (cpMs / 1000)).toFixed(0)} MB/s); cp then sync: ${seconds(cpSyncMs)}`);
  console.log(`  import speed / cp speed: ${(cpMs / figures.importMs).toFixed(2)}; against cp then sync: ${(cpSyncMs / figures.importMs).toFixed(2)}`);
  console.log(`  compression of the ${COUNT} photos to 1920 px: ${seconds(figures.compressMs)} (${(figures.compressMs / COUNT).toFixed(0)} ms a photo)`);
} finally {
  await session.close();
}
