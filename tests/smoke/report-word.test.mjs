// The Word report once in the real window (WebKitGTK): written alone, then
// attached to the meeting's PDF report, every file going through the real
// bridge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { after, before, test } from "node:test";

import { startProgramWithBundle } from "./webdriver.mjs";

let session;
before(async () => {
  session = await startProgramWithBundle("tests/e2e/reportWord.entry.ts");
});
after(async () => {
  await session?.close();
});

test("the meeting's Word file is written into its report folder and attached to its report", { timeout: 180_000 }, async () => {
  const result = await session.executeAsync(`
    const done = arguments[0];
    (async () => {
      const s = window.reportWord;
      const place = await s.bindWithMeeting("9");
      const alone = await s.generateMeetingReportDocx(place.meetingId);
      const report = await s.generateMeetingReportPdf(place.meetingId);
      const attached = await s.attachDocxToReport({ meetingId: place.meetingId, reportId: report.id });
      return { place, alone, report, attached };
    })().then(done, (e) => done({ error: String(e && e.message || e) }));`);
  assert.equal(result.error, undefined, result.error);
  const folder = `${result.place.root}/reports/projects/${result.place.projectId}/meetings/${result.place.meetingId}`;
  assert.equal(result.alone.localDocxUri, `${folder}/Ecole-Jules-Ferry_14-03-2025_Compte-rendu-03.docx`);
  assert.equal(result.report.localDocxUri, result.alone.localDocxUri);
  assert.equal(result.attached.localDocxUri, result.alone.localDocxUri);
  assert.deepEqual(readdirSync(folder).sort(), [result.alone.docxFileName, result.report.fileName].sort());
  assert.match(execFileSync("unzip", ["-p", result.alone.localDocxUri, "word/document.xml"]).toString(), /Annotations : Zone encadrée/);
});
