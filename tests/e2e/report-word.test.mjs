// The meeting report as a Word file, in Chromium against the harness: written
// alone into the meeting's report folder, carried by the next PDF's report,
// and replaced in place when written again.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { openProgram } from "./chromium.mjs";
import { bundleForPage } from "./pageBundle.mjs";

const DOCX_NAME = "Ecole-Jules-Ferry_14-03-2025_Compte-rendu-03.docx";

let program;
let account;
before(async () => {
  const bundle = await bundleForPage("tests/e2e/reportWord.entry.ts");
  program = await openProgram();
  await program.page.evaluate(bundle);
  account = await program.page.evaluate(() => window.reportWord.bindWithMeeting("7"));
});
after(async () => {
  await program?.close();
});

const folder = () => `${account.root}/reports/projects/${account.projectId}/meetings/${account.meetingId}`;
const documentXml = (path) => execFileSync("unzip", ["-p", path, "word/document.xml"]).toString();

test("the Word file is written alone, then carried by the PDF's report, then replaced in place", { timeout: 180_000 }, async () => {
  const written = await program.page.evaluate((meetingId) => window.reportWord.generateMeetingReportDocx(meetingId), account.meetingId);
  assert.deepEqual(written, { localDocxUri: `${folder()}/${DOCX_NAME}`, docxFileName: DOCX_NAME });
  assert.deepEqual(readdirSync(folder()), [DOCX_NAME]);
  const xml = documentXml(written.localDocxUri);
  assert.match(xml, /Fissure en pied de mur/);
  assert.match(xml, /Annotations : Zone encadrée/);
  assert.equal(execFileSync("unzip", ["-Z1", written.localDocxUri]).toString().split("\n").filter((name) => name.startsWith("word/media/")).length, 2);

  const report = await program.page.evaluate((meetingId) => window.reportWord.generateMeetingReportPdf(meetingId), account.meetingId);
  assert.equal(report.localDocxUri, written.localDocxUri);
  assert.equal(report.docxFileName, DOCX_NAME);

  const before = readFileSync(written.localDocxUri);
  const attached = await program.page.evaluate(
    async ([meetingId, reportId, observationId]) => {
      await window.reportWord.observationsRepository.update(observationId, { rawText: "Fissure reprise" });
      return window.reportWord.attachDocxToReport({ meetingId, reportId });
    },
    [account.meetingId, report.id, account.observationId],
  );
  assert.equal(attached.id, report.id);
  assert.equal(attached.localDocxUri, written.localDocxUri);
  assert.deepEqual(readdirSync(folder()).sort(), [DOCX_NAME, report.fileName].sort());
  assert.notDeepEqual(readFileSync(written.localDocxUri), before);
  assert.match(documentXml(written.localDocxUri), /Fissure reprise/);
  const latest = await program.page.evaluate((meetingId) => window.reportWord.reportsRepository.findLatestByMeetingId(meetingId), account.meetingId);
  assert.equal(latest.localDocxUri, written.localDocxUri);
});
