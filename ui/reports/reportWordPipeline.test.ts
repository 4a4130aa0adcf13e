import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { observationsRepository } from "../data/repositories/observationsRepository";
import { reportsRepository } from "../data/repositories/reportsRepository";
import { settingsRepository } from "../data/repositories/settingsRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { generateMeetingReportPdf } from "./reportPdfPipeline";
import { findExistingMeetingReportDocx, saveMeetingReportDocx } from "./reportStorage";
import { attachDocxToReport, generateMeetingReportDocx } from "./reportWordPipeline";
import { bodyBlocks, convertWithLibreOffice, elements, openDocx, pageBreakTexts, wordText } from "./testing/docxPackage";
import { makeMeetingFixture, type MeetingFixture } from "./testing/meetingFixture";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const DOCX_NAME = "Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx";
const reportFolder = (f: MeetingFixture) => `${env.root}/reports/projects/${f.project.id}/meetings/${f.meeting.id}`;
const EMU_PER_PIXEL = 9525;

describe("the Word file of a meeting's report", () => {
  it("is written alone under its report name, holds the fixture meeting, opens in LibreOffice, and is carried by the next PDF", async () => {
    const f = await makeMeetingFixture(env);
    await settingsRepository.update("default", { pdfPhotosPerPage: 3, pdfFooterExtraText: "Agence <Test> & associés" });

    const written = await generateMeetingReportDocx(f.meeting.id);
    expect(written).toEqual({ localDocxUri: `${reportFolder(f)}/${DOCX_NAME}`, docxFileName: DOCX_NAME });
    expect(readdirSync(reportFolder(f))).toEqual([DOCX_NAME]);
    expect(await reportsRepository.findByMeetingId(f.meeting.id)).toEqual([]);
    expect((await meetingsRepository.findById(f.meeting.id))!.status).not.toBe("pdf_generated");

    const pkg = openDocx(written.localDocxUri);
    const doc = pkg.part("word/document.xml");
    const texts = bodyBlocks(doc).map(wordText);
    expect(texts[3]).toBe("Compte rendu de réunion — Résidence Les Érables — 03-05-2024");
    // Participants on page 1 (no cover), then the critical points and the enterprise lots on pages of their own, then the photos.
    expect(pageBreakTexts(doc)).toEqual(["POINTS BLOQUANTS / URGENTS", expect.stringMatching(/^LOT /), "PHOTOS"]);
    expect(texts).toContain("INTERVENANTS");
    expect(elements(doc, "w:p").filter((p) => elements(p, "w:numPr").length > 0).map(wordText)).toContain("Semelle <S3> fissurée & à purger");
    // The observation photos at their profiles' boxes (medium by default, the annotated one large), the general photo in a row of three.
    const pictures = elements(doc, "wp:extent").map((e) => [Number(e.getAttribute("cx")) / EMU_PER_PIXEL, Number(e.getAttribute("cy")) / EMU_PER_PIXEL]);
    expect(pictures).toEqual([[280, 160], [420, 240], [240, 175]]);
    expect(elements(doc, "w:p").map(wordText)).toContain("Annotations : Fissure");
    expect(pkg.names.filter((name) => name.startsWith("word/media/"))).toHaveLength(3);
    const footer = pkg.part(pkg.names.find((name) => /^word\/footer\d*\.xml$/.test(name))!);
    expect(wordText(elements(footer, "w:p")[0])).toBe("Document généré avec Corvalinde — reproduction interdite sans accord du maître d'ouvrage. — Agence <Test> & associés\tPage ");

    const pdf = convertWithLibreOffice(written.localDocxUri);
    const text = execFileSync("pdftotext", ["-layout", pdf, "-"]).toString();
    expect(text).toContain("COMPTE RENDU DE CHANTIER N°7");
    expect(text).toContain("Annotations : Fissure");
    expect(text).toMatch(/Page 1\b/);
    expect(text).toMatch(/Page 2\b/);
    const pictureFolder = join(process.cwd(), "test-results", "reports");
    mkdirSync(pictureFolder, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "60", pdf, join(pictureFolder, "meeting-report-docx")]);

    const report = await generateMeetingReportPdf(f.meeting.id);
    expect(report).toMatchObject({ localDocxUri: written.localDocxUri, docxFileName: DOCX_NAME });
  }, 240_000);

  it("is attached to the meeting's latest report and replaced when written again, leaving the meeting's status alone", async () => {
    const f = await makeMeetingFixture(env);
    const report = await generateMeetingReportPdf(f.meeting.id);
    await meetingsRepository.update(f.meeting.id, { status: "sent" });
    env.mutations.length = 0;

    const attached = await attachDocxToReport({ meetingId: f.meeting.id, reportId: report.id });
    expect(attached).toMatchObject({ id: report.id, localPdfUri: report.localPdfUri, localDocxUri: `${reportFolder(f)}/${DOCX_NAME}`, docxFileName: DOCX_NAME });
    expect(await reportsRepository.findLatestByMeetingId(f.meeting.id)).toMatchObject({ localDocxUri: attached.localDocxUri });
    expect(env.mutations).toEqual([`report ${report.id} upsert`]);
    const firstBytes = readFileSync(attached.localDocxUri!);

    await observationsRepository.update(f.observationIds.footing, { formattedText: "Semelle reprise" });
    const again = await attachDocxToReport({ meetingId: f.meeting.id, reportId: report.id });
    expect(again.localDocxUri).toBe(attached.localDocxUri);
    expect(readdirSync(reportFolder(f)).sort()).toEqual([DOCX_NAME, report.fileName].sort());
    expect(readFileSync(again.localDocxUri!).equals(firstBytes)).toBe(false);
    expect(elements(openDocx(again.localDocxUri!).part("word/document.xml"), "w:p").map(wordText)).toContain("Semelle reprise");
    expect((await meetingsRepository.findById(f.meeting.id))!.status).toBe("sent");
  }, 120_000);

  it("refuses a report that is gone or belongs to another meeting, before writing anything", async () => {
    const f = await makeMeetingFixture(env);
    const report = await generateMeetingReportPdf(f.meeting.id);
    const other = await meetingsRepository.create({ projectId: f.project.id, number: 8, meetingDate: "2024-05-10", status: "draft" });
    await expect(attachDocxToReport({ meetingId: other.id, reportId: report.id })).rejects.toThrow(new Error("Rapport incohérent avec la réunion"));
    await reportsRepository.softDelete(report.id);
    await expect(attachDocxToReport({ meetingId: f.meeting.id, reportId: report.id })).rejects.toThrow(new Error("Rapport introuvable"));
    expect(readdirSync(reportFolder(f))).toEqual([report.fileName]);
  }, 60_000);

  it("saves decoded bytes, fails when the file cannot be written, and finds no file where a folder stands", async () => {
    const f = await makeMeetingFixture(env);
    const path = await saveMeetingReportDocx({ base64: "UEsD\nBA==", projectId: f.project.id, meetingId: f.meeting.id, fileName: "a.docx" });
    expect([...readFileSync(path)]).toEqual([0x50, 0x4b, 0x03, 0x04]);
    mkdirSync(`${reportFolder(f)}/${DOCX_NAME}`);
    await expect(generateMeetingReportDocx(f.meeting.id)).rejects.toThrow();
    expect(statSync(`${reportFolder(f)}/${DOCX_NAME}`).isDirectory()).toBe(true);
    const model = { project: f.project, meeting: f.meeting };
    expect(await findExistingMeetingReportDocx(model)).toBeNull();
    await expect(saveMeetingReportDocx({ base64: "", projectId: f.project.id, meetingId: "../x", fileName: "a.docx" })).rejects.toThrow("Identifiant invalide");
  }, 60_000);
});
