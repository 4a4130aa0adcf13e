// Measures, in the real window, the import of 50 photos of about 4 MB into an
// observation beside `cp` of the same files: the import call alone, and the
// import as a gallery waits for it (the photo list read again, with every
// change queued for the synchronisation as in the program); the import's
// phases apart (its copies, its rows); the reading of an imported photo as
// the gallery shows it; and the compression to 1920 px beside
// `vipsthumbnail` of the same file to the same size and beside the page's own
// drawing canvas doing the same work. With CORVALINDE_BEFORE (an earlier
// build, in a checkout whose page code is taken from the same commit) both
// programs run side by side, taken in turn in each round; the compression is
// measured for the built program only. Five rounds (BENCH_ROUNDS overrides
// it); prints each figure's median beside its target, with the load. Asserts
// nothing.
// Run: xvfb-run -a tests/secret-service.sh node tests/bench/photos.mjs
//   CORVALINDE_BEFORE=/path/to/checkout/build/corvalinde xvfb-run -a tests/secret-service.sh node tests/bench/photos.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { bundleForPage } from "../e2e/pageBundle.mjs";
import { startProgramSession } from "../smoke/webdriver.mjs";
import { programsToCompare } from "./compare.mjs";

const COUNT = 50;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
/** Photos compressed on the canvas each round: the canvas takes about a second each. */
const CANVAS_COUNT = 5;
const ENTRY = "tests/e2e/photoServices.entry.ts";
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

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

/** figures[name][label] = { values, loads } */
const figures = {};
function record(name, label, value) {
  const figure = ((figures[name] ??= {})[label] ??= { values: [], loads: [] });
  figure.values.push(value);
  figure.loads.push(load());
}
function summary(name, unit, target, digits = 2) {
  const lines = [`  ${name} (target ${target}):`];
  for (const [label, { values, loads }] of Object.entries(figures[name] ?? {})) {
    lines.push(`    ${label.padEnd(7)} median ${median(values).toFixed(digits)} ${unit} (rounds ${values.map((v) => v.toFixed(digits)).join(", ")}; load ${loads.map((l) => l.toFixed(1)).join(", ")})`);
  }
  return lines.join("\n");
}

/**
 * The page code of an earlier build: its commit's ui/, config/ and tests/e2e/ laid
 * out in a temporary folder beside this tree's packages, with this tree's
 * entry, so that both pages offer the same services.
 */
function sourceTreeOf(binary) {
  const commit = execFileSync("git", ["-C", dirname(binary), "rev-parse", "HEAD"], { encoding: "utf8" }).trim();
  const tree = mkdtempSync(join(tmpdir(), "corvalinde-before-"));
  execFileSync("sh", ["-c", 'git -C "$1" archive "$2" ui config tests/e2e | tar -x -C "$3"', "sh", root, commit, tree]);
  symlinkSync(join(root, "node_modules"), join(tree, "node_modules"));
  copyFileSync(join(root, ENTRY), join(tree, ENTRY));
  return tree;
}

/** Starts a program with its page services, an observation to import into and its own copies of the photo. */
async function startProgram({ label, binary, env }, photo) {
  const tree = label === "before" ? sourceTreeOf(binary) : root;
  const bundle = await bundleForPage(ENTRY, tree);
  if (tree !== root) rmSync(tree, { recursive: true, force: true });
  const session = await startProgramSession({ binary, env, startDrawing: true });
  const appData = join(session.home, "data", "fr.corvalinde.desktop");
  const incoming = join(appData, "incoming");
  mkdirSync(incoming, { recursive: true });
  const sources = [];
  for (let i = 0; i < COUNT; ++i) {
    const path = join(incoming, `photo-${String(i).padStart(2, "0")}.jpg`);
    copyFileSync(photo, path);
    sources.push(path);
  }
  await session.waitForFirstScreen();
  await session.setTimeouts({ script: 15 * 60 * 1000 });
  await session.execute(`${bundle}\nreturn true;`);
  const place = await session.executeAsync(
    `const [done] = arguments; window.photoServices.queueChangesForSync(); window.photoServices.bindWithObservation("1").then(done, (e) => done({ error: String(e && e.message || e) }));`,
    [],
  );
  if (place.error) throw new Error(place.error);
  return { label, session, appData, sources, place };
}

/** Runs `script` in the page with `args`; its answer, or a failure with the page's error. */
async function inPage(session, script, args) {
  const answer = await session.executeAsync(`const done = arguments[arguments.length - 1]; (async (...args) => { ${script} })(...arguments).then(done, (e) => done({ error: String(e && e.message || e) }));`, args);
  if (answer.error) throw new Error(answer.error);
  return answer;
}

/** The import as a call and as a gallery waits for it, then its phases apart and the reading of a photo as shown. */
async function measureImport({ label, session, sources, place }) {
  const imported = await inPage(
    session,
    `
    const [place, sourcePaths] = args;
    const s = window.photoServices;
    let t = performance.now();
    const photos = await s.importObservationPhotos({ ...place, sourcePaths });
    const importMs = performance.now() - t;
    // What a gallery does next before it says the import is over: the list read again.
    t = performance.now();
    await s.photosRepository.findByObservationId(place.observationId);
    const reloadMs = performance.now() - t;
    return { importMs, reloadMs, ids: photos.map((photo) => photo.id), paths: photos.map((photo) => photo.localUri) };`,
    [place, sources],
  );
  // The phases start from a flushed disk too.
  execFileSync("sync");
  const phases = await inPage(
    session,
    `
    const [place, sourcePaths, shown] = args;
    const s = window.photoServices;
    // The import's two phases alone: the copies (one host call) and the rows (one transaction).
    const folder = place.root + "/bench-phases-" + Date.now();
    await s.files.mkdir(folder, true);
    const targets = sourcePaths.map((from, i) => ({ from, to: folder + "/" + i + ".jpg" }));
    let t = performance.now();
    await s.files.copyFiles(targets);
    const copiesMs = performance.now() - t;
    t = performance.now();
    await s.photosRepository.createAll(targets.map(({ to }, i) => ({ ...place, localUri: to, fileName: i + ".jpg", caption: null, isIncludedInReport: true })));
    const rowsMs = performance.now() - t;
    // What the gallery then does for each photo: its bytes read through the bridge, then decoded.
    t = performance.now();
    for (const path of shown) {
      const image = await s.loadImage(await s.files.readFile(path));
      await image.decode();
    }
    const showMs = (performance.now() - t) / shown.length;
    return { copiesMs, rowsMs, showMs };`,
    [place, sources, imported.paths.slice(0, CANVAS_COUNT)],
  );
  return { label, ...imported, ...phases };
}

/** The compression of the imported photos by the host, and of a few on the page's canvas as before. */
function measureCompression({ session }, { ids, paths }) {
  return inPage(
    session,
    `
    const [ids, paths] = args;
    const s = window.photoServices;
    let t = performance.now();
    for (const id of ids) await s.compressPhoto(id);
    const compressMs = (performance.now() - t) / ids.length;
    // The compression as the page made it before: decoded, drawn and encoded on the canvas, then written.
    t = performance.now();
    for (const path of paths) {
      const image = await s.loadImage(await s.files.readFile(path));
      const size = s.compressedSize(image.naturalWidth, image.naturalHeight, 1920);
      const { canvas, context } = s.canvasOfSize(size.width, size.height);
      context.drawImage(image, 0, 0, size.width, size.height);
      const jpeg = await s.canvasToJpeg(canvas, 0.74);
      await s.files.writeFile(path + ".canvas.jpg", new Uint8Array(await jpeg.arrayBuffer()));
    }
    const canvasMs = (performance.now() - t) / paths.length;
    return { compressMs, canvasMs };`,
    [ids, paths.slice(0, CANVAS_COUNT)],
  );
}

const work = mkdtempSync(join(tmpdir(), "corvalinde-photos-bench-"));
const photo = join(work, "photo.jpg");
execFileSync("convert", ["-seed", "7", "-size", "4000x3000", "plasma:fractal", "-quality", "92", photo]);
const mb = (statSync(photo).size * COUNT) / 1e6;
const programs = [];
try {
  for (const program of programsToCompare()) programs.push(await startProgram(program, photo));
  const { appData, sources } = programs.at(-1);
  for (let round = 1; round <= ROUNDS; ++round) {
    const cpTarget = join(appData, "cp-copy");
    rmSync(cpTarget, { recursive: true, force: true });
    mkdirSync(cpTarget);
    // cp starts from a flushed disk, as each import does.
    execFileSync("sync");
    const cpMs = timed(() => execFileSync("cp", [...sources, cpTarget]));
    rmSync(cpTarget, { recursive: true });
    mkdirSync(cpTarget);
    const cpSyncMs = timed(() => execFileSync("sh", ["-c", 'cp "$@" && sync', "cp", ...sources, cpTarget]));
    rmSync(cpTarget, { recursive: true });
    execFileSync("sync");
    record("cp", "cp", cpMs / 1000);
    record("cp then sync", "cp", cpSyncMs / 1000);
    // Each program in turn, the order turned round every round.
    const order = round % 2 === 1 ? programs : [...programs].reverse();
    const imports = [];
    for (const program of order) {
      imports.push(await measureImport(program));
      execFileSync("sync");
    }
    for (const page of imports) {
      record("import speed / cp speed", page.label, cpMs / page.importMs);
      record("import as a gallery waits for it, speed / cp speed", page.label, cpMs / (page.importMs + page.reloadMs));
      record("import speed / (cp then sync) speed", page.label, cpSyncMs / page.importMs);
      record("import", page.label, page.importMs / 1000);
      record("photo list read again after the import, changes queued for sync", page.label, page.reloadMs / 1000);
      record("import's copies alone", page.label, page.copiesMs / 1000);
      record("import's rows alone", page.label, page.rowsMs / 1000);
      record("a photo read through the bridge and decoded, as the gallery shows it", page.label, page.showMs);
    }
    const built = programs.at(-1);
    const vipsFolder = join(appData, "vips-thumbnails");
    mkdirSync(vipsFolder, { recursive: true });
    // One process for every file, so that its start is not counted against each photo.
    const vipsMs = timed(() => execFileSync("vipsthumbnail", [...sources, "--size", "1920", "-o", `${vipsFolder}/%s.jpg[Q=74,strip]`])) / COUNT;
    rmSync(vipsFolder, { recursive: true });
    const { compressMs, canvasMs } = await measureCompression(built, imports.find((page) => page.label === built.label));
    record("compression, a photo", built.label, compressMs);
    record("compression before (page canvas), a photo", built.label, canvasMs);
    record("vipsthumbnail to 1920 px, a photo", "vips", vipsMs);
    record("compression / vipsthumbnail", built.label, compressMs / vipsMs);
    const line = imports.map((page) => `${page.label} import ${(page.importMs / 1000).toFixed(2)} s + list ${(page.reloadMs / 1000).toFixed(2)} s`).join(", ");
    console.log(`[bench photos] round ${round}: ${line}; cp ${(cpMs / 1000).toFixed(2)} s, cp+sync ${(cpSyncMs / 1000).toFixed(2)} s; compression ${compressMs.toFixed(0)} ms a photo (canvas ${canvasMs.toFixed(0)} ms, vipsthumbnail ${vipsMs.toFixed(0)} ms); load ${load()}`);
  }
  console.log(`[bench photos, real window] ${COUNT} photos, ${(mb / COUNT).toFixed(1)} MB each (${mb.toFixed(0)} MB), ${ROUNDS} rounds`);
  console.log(summary("import speed / cp speed", "x", "at least 0.5x"));
  console.log(summary("import as a gallery waits for it, speed / cp speed", "x", "at least 0.5x"));
  console.log(summary("import speed / (cp then sync) speed", "x", "none"));
  console.log(summary("import", "s", "none"));
  console.log(summary("photo list read again after the import, changes queued for sync", "s", "none"));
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
  for (const { session } of programs) await session.close();
  rmSync(work, { recursive: true, force: true });
}
