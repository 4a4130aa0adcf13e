// The PDF report of a meeting with 50 photos of about 4 MB (10 observations
// with 4 photos each, 10 general photos): the whole generation (model with
// every photo shrunk by the host, HTML, print, storage, rows) against the
// bare Chromium print of the same HTML, in the same run; then the same
// report generated again (the shrunk copies kept by the first). Five rounds,
// each on a new account. Prints the figures with their medians and the load.

import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, it } from "vitest";
import { setDataHost } from "../../ui/data/db/dataHost";
import { observationsRepository } from "../../ui/data/repositories/observationsRepository";
import { photosRepository } from "../../ui/data/repositories/photosRepository";
import { makeMeeting, makeProject } from "../../ui/data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../ui/data/testing/repoTestEnv";
import { generateMeetingReportPdf } from "../../ui/reports/reportPdfPipeline";
import { Figure, ROUNDS } from "./rounds";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const seconds = (ms: number) => (ms / 1000).toFixed(2);

const firstRatio = new Figure("report of a 50-photo meeting vs the bare Chromium print of its HTML", "x", "at most 1.3x");
const againRatio = new Figure("the same report generated again (shrunk copies kept) vs the bare print", "x", "at most 1.3x");
const bare = new Figure("bare Chromium print of the report's HTML", "s", "none");
afterAll(() => {
  for (const figure of [firstRatio, againRatio, bare]) console.info(`[bench] ${figure.summary(2)}`);
});

it.each(Array.from({ length: ROUNDS }, (_, i) => i + 1))("generates the report of a meeting with 50 photos of 4 MB (round %i)", async () => {
  const work = mkdtempSync(join(tmpdir(), "corvalinde-bench-"));
  const photo = join(work, "photo.jpg");
  execFileSync("convert", ["-size", "4000x3000", "plasma:fractal", "-quality", "92", photo]);
  const project = await makeProject({ name: "Banc d'essai" });
  const meeting = await makeMeeting(project.id, 1, "2024-05-03");
  const place = (relative: string) => {
    const path = env.writeAccountFile(relative, "");
    copyFileSync(photo, path);
    return path;
  };
  for (let o = 0; o < 10; ++o) {
    const observation = await observationsRepository.create({ projectId: project.id, meetingId: meeting.id, rawText: `Observation ${o}`, status: "todo", priority: "normal", isIncludedInReport: true });
    for (let p = 0; p < 4; ++p) {
      await photosRepository.create({ projectId: project.id, meetingId: meeting.id, observationId: observation.id, localUri: place(`photos/observations/${observation.id}/${p}.jpg`), fileName: `${p}.jpg`, isIncludedInReport: true });
    }
  }
  for (let p = 0; p < 10; ++p) {
    await photosRepository.create({ projectId: project.id, meetingId: meeting.id, localUri: place(`photos/meetings/${meeting.id}/${p}.jpg`), fileName: `${p}.jpg`, isIncludedInReport: true });
  }

  // When each phase of a generation ran, in ms from its start: the shrinks
  // (first call to last answer), the browser started ahead, the print.
  let html = "";
  let printMs = 0;
  let start = 0;
  const spans = new Map<string, [number, number]>();
  const phase = (name: string, from: number, to: number) => {
    const [first, last] = spans.get(name) ?? [Infinity, 0];
    spans.set(name, [Math.min(first, from - start), Math.max(last, to - start)]);
  };
  const phases = () => [...spans].map(([name, [from, to]]) => `${name} ${seconds(from)}-${seconds(to)}`).join(", ");
  setDataHost({
    ...env.host,
    command: async <T,>(name: string, args: Record<string, unknown>) => {
      const from = performance.now();
      if (name === "print_html_to_pdf") html = String(args.html);
      const result = await env.host.command<T>(name, args);
      const to = performance.now();
      phase(name === "optimize_image_for_pdf" ? "shrinks" : name === "prepare_pdf_print" ? "browser start" : name === "print_html_to_pdf" ? "print" : "other", from, to);
      if (name === "print_html_to_pdf") printMs = to - from;
      return result;
    },
  });
  start = performance.now();
  await generateMeetingReportPdf(meeting.id);
  const totalMs = performance.now() - start;
  const firstPrintMs = printMs;
  const firstPhases = phases();
  spans.clear();
  start = performance.now();
  await generateMeetingReportPdf(meeting.id);
  const againMs = performance.now() - start;
  const againPhases = phases();

  const page = join(work, "report.html");
  writeFileSync(page, html);
  mkdirSync(join(work, "profile"));
  const bareStart = performance.now();
  execFileSync("chromium", [
    "--headless",
    "--disable-gpu",
    "--run-all-compositor-stages-before-draw",
    "--virtual-time-budget=15000",
    "--no-pdf-header-footer",
    `--print-to-pdf=${join(work, "bare.pdf")}`,
    `--user-data-dir=${join(work, "profile")}`,
    "--password-store=basic",
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    `file://${page}`,
  ], { stdio: "ignore" });
  const bareMs = performance.now() - bareStart;
  rmSync(work, { recursive: true, force: true });

  bare.add(bareMs / 1000);
  firstRatio.add(totalMs / bareMs);
  againRatio.add(againMs / bareMs);
  console.info(
    `[bench] report PDF, 50 photos of ${(4000 * 3000) / 1e6} Mpx (~4 MB): generation ${seconds(totalMs)} s (of which print ${seconds(firstPrintMs)} s, HTML ${(html.length / 1e6).toFixed(1)} MB; s from its start: ${firstPhases}); again ${seconds(againMs)} s (print ${seconds(printMs)} s; ${againPhases}); bare chromium print of the same HTML ${seconds(bareMs)} s`,
  );
});
