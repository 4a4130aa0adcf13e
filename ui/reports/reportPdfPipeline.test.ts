import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHarness } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";
import { setDataHost } from "../data/db/dataHost";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { observationsRepository } from "../data/repositories/observationsRepository";
import { reportsRepository } from "../data/repositories/reportsRepository";
import { settingsRepository } from "../data/repositories/settingsRepository";
import { makeProject } from "../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { generateMeetingReportPdf, needsAttendanceReview } from "./reportPdfPipeline";
import { storeReportPdf } from "./reportStorage";
import { makeMeetingFixture, type MeetingFixture } from "./testing/meetingFixture";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const PDF_NAME = "Residence-Les-Erables_03-05-2024_Compte-rendu-07.pdf";
const reportFolder = (f: MeetingFixture) => `${env.root}/reports/projects/${f.project.id}/meetings/${f.meeting.id}`;
const pdfText = (path: string) => execFileSync("pdftotext", ["-layout", path, "-"]).toString();

/** Page images of the PDF under test-results/reports/, to be looked at. */
function pagePictures(path: string, name: string): string[] {
  const folder = join(process.cwd(), "test-results", "reports");
  mkdirSync(folder, { recursive: true });
  execFileSync("pdftoppm", ["-png", "-r", "60", path, join(folder, name)]);
  return readdirSync(folder).filter((file) => file.startsWith(`${name}-`));
}

describe("the PDF of a meeting's report", () => {
  it("is printed by the browser, stored under the report name in the meeting's folder, recorded, and moves the meeting to pdf_generated", async () => {
    const f = await makeMeetingFixture(env);
    await settingsRepository.update("default", { pdfFooterExtraText: "Agence <Test> & associés" });
    env.mutations.length = 0;
    const report = await generateMeetingReportPdf(f.meeting.id);

    expect(report).toMatchObject({ projectId: f.project.id, meetingId: f.meeting.id, number: 7, title: "Compte rendu de chantier", fileName: PDF_NAME, localDocxUri: null, docxFileName: null, sentAt: null });
    expect(report.localPdfUri).toBe(`${reportFolder(f)}/${PDF_NAME}`);
    expect(readFileSync(report.localPdfUri).subarray(0, 5).toString()).toBe("%PDF-");
    expect((await meetingsRepository.findById(f.meeting.id))!.status).toBe("pdf_generated");
    expect(env.mutations).toContain(`report ${report.id} upsert`);
    expect(env.mutations.at(-1)).toBe(`meeting ${f.meeting.id} upsert`);
    // The printed copy stays in the print folder.
    expect(readdirSync(`${env.root}/cache/pdf-output`).filter((name) => name.startsWith(`${f.meeting.id}-`) && name.endsWith(".pdf"))).toHaveLength(1);

    const text = pdfText(report.localPdfUri);
    expect(text).toContain("Compte rendu de réunion — Résidence Les Érables — 03-05-2024");
    // The document's own title, not the name of the browser's temporary page.
    expect(execFileSync("pdfinfo", [report.localPdfUri]).toString()).toMatch(/^Title: +Compte rendu de réunion — Résidence Les Érables — 03-05-2024$/m);
    expect(text).toContain("COMPTE RENDU DE CHANTIER N°7");
    expect(text).toContain("Page 1");
    expect(text).toContain("Page 2");
    expect(text).toContain("Document généré avec Corvalinde");
    expect(text).toContain("Agence ‹Test› & associés");
    expect(text).toContain("Semelle <S3> fissurée & à purger");
    expect(text).toContain("POINTS BLOQUANTS / URGENTS");
    expect(text).toContain("Photos générales de réunion");
    // Arial's metric twin stands in for the stylesheet's fonts.
    expect(execFileSync("pdffonts", [report.localPdfUri]).toString()).toContain("LiberationSans");
    expect(pagePictures(report.localPdfUri, "meeting-report").length).toBeGreaterThanOrEqual(3);
  }, 120_000);

  it("replaces the earlier report only once the new one is stored, under the same name, and carries a Word file made alone", async () => {
    const f = await makeMeetingFixture(env);
    const first = await generateMeetingReportPdf(f.meeting.id);
    const earlierWord = env.writeAccountFile(`reports/projects/${f.project.id}/meetings/${f.meeting.id}/ancien.docx`, "docx");
    await reportsRepository.update(first.id, { localDocxUri: earlierWord, docxFileName: "ancien.docx", sentAt: "2024-05-04T08:00:00.000Z" });
    await observationsRepository.update(f.observationIds.walls, { rawText: "Enduit repris le 05-05" });
    const alone = env.writeAccountFile(`reports/projects/${f.project.id}/meetings/${f.meeting.id}/Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx`, "docx");
    env.mutations.length = 0;

    const second = await generateMeetingReportPdf(f.meeting.id);
    expect(second.id).not.toBe(first.id);
    expect(second).toMatchObject({ localPdfUri: first.localPdfUri, fileName: PDF_NAME, localDocxUri: alone, docxFileName: "Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx", sentAt: null });
    expect((await reportsRepository.findByMeetingId(f.meeting.id)).map((r) => r.id)).toEqual([second.id]);
    expect(await reportsRepository.findById(first.id)).toBeNull();
    expect(env.mutations).toEqual(expect.arrayContaining([`report ${second.id} upsert`, `report ${first.id} delete`]));
    // The new PDF (same path as the old one) and the carried Word file stay; the old report's Word file goes.
    expect(pdfText(second.localPdfUri)).toContain("Enduit repris le 05-05");
    expect(existsSync(alone)).toBe(true);
    expect(existsSync(earlierWord)).toBe(false);
    expect(readdirSync(reportFolder(f)).sort()).toEqual(["Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx", PDF_NAME]);
  }, 120_000);

  describe("with a browser that fails", () => {
    let failing: Awaited<ReturnType<typeof startHarness>>;
    beforeAll(async () => {
      // A second harness on the same folders, whose browser search finds a program that exits with 3.
      const bin = join(tmpdir(), `corvalinde-failing-browser-${process.pid}`);
      mkdirSync(bin, { recursive: true });
      writeFileSync(join(bin, "chromium"), "#!/bin/sh\nexit 3\n");
      chmodSync(join(bin, "chromium"), 0o755);
      failing = await startHarness({ env: { PATH: `${bin}:${process.env.PATH}`, XDG_DATA_HOME: harness.folders.data, XDG_STATE_HOME: harness.folders.state, XDG_CONFIG_HOME: harness.folders.config } });
    }, 30_000);
    afterAll(() => failing.stop());

    it("keeps the earlier report, its file and the meeting's status, and says why", async () => {
      const f = await makeMeetingFixture(env);
      const first = await generateMeetingReportPdf(f.meeting.id);
      const before = statSync(first.localPdfUri).mtimeMs;
      await meetingsRepository.update(f.meeting.id, { status: "sent" });
      setDataHost({
        ...env.host,
        command: async <T,>(name: string, args: Record<string, unknown>) => {
          if (name !== "print_html_to_pdf") return env.host.command<T>(name, args);
          const answer = await fetch(`${failing.url}/ipc/print_html_to_pdf`, { method: "POST", headers: { "X-Harness-Token": failing.token }, body: JSON.stringify(args) });
          if (!answer.ok) throw await answer.text();
          return (await answer.json()) as T;
        },
      });
      await expect(generateMeetingReportPdf(f.meeting.id)).rejects.toThrow(new Error("Rendu PDF Chromium échoué: La génération PDF via le navigateur Chromium a échoué."));
      expect((await reportsRepository.findByMeetingId(f.meeting.id)).map((r) => r.id)).toEqual([first.id]);
      expect(statSync(first.localPdfUri).mtimeMs).toBe(before);
      expect((await meetingsRepository.findById(f.meeting.id))!.status).toBe("sent");
    }, 120_000);
  });

  it("refuses a meeting whose id cannot name a folder, before anything is printed", async () => {
    const project = await makeProject();
    await env.db.runAsync("INSERT INTO meetings (id, project_id, number, meeting_date, status, created_at, updated_at) VALUES (?, ?, 1, '2024-05-03', 'draft', ?, ?);", ["../../x", project.id, "2024-05-03T00:00:00.000Z", "2024-05-03T00:00:00.000Z"]);
    await expect(generateMeetingReportPdf("../../x")).rejects.toThrow('Identifiant invalide pour un dossier de compte rendu : "../../x"');
    expect(env.host.commandLog).not.toContain("print_html_to_pdf");
  }, 60_000);

  it("passes on the model's own failure", async () => {
    await expect(generateMeetingReportPdf("absente")).rejects.toThrow(new Error("Reunion introuvable"));
  });
});

describe("storing a printed PDF", { timeout: 60_000 }, () => {
  it("takes the name with the time added when the normal name cannot be written, and fails with the first error when neither can", async () => {
    const f = await makeMeetingFixture(env);
    const printed = env.writeAccountFile("cache/pdf-output/x.pdf", "%PDF-1.4");
    // A folder in the way of the normal name.
    mkdirSync(`${reportFolder(f)}/${PDF_NAME}`, { recursive: true });
    const stored = await storeReportPdf({ sourceUri: printed, projectId: f.project.id, meetingId: f.meeting.id, fileName: PDF_NAME });
    expect(stored.fileName).toMatch(/^Residence-Les-Erables_03-05-2024_Compte-rendu-07-\d{13}\.pdf$/);
    expect(readFileSync(stored.localPdfUri).toString()).toBe("%PDF-1.4");

    const first = await storeReportPdf({ sourceUri: `${env.root}/cache/pdf-output/absent.pdf`, projectId: f.project.id, meetingId: f.meeting.id, fileName: "a.pdf" }).catch((error: unknown) => error);
    expect(String(first)).toContain("absent.pdf");
  });
});

describe("the attendance question", () => {
  it("is asked only when the meeting has participant companies and its attendance was never reviewed", () => {
    const cases: Array<[string | null, number, boolean]> = [
      [null, 2, true],
      ["  ", 1, true],
      ["2024-05-03T10:00:00.000Z", 2, false],
      [null, 0, false],
    ];
    for (const [attendanceReviewedAt, count, expected] of cases) expect(needsAttendanceReview({ attendanceReviewedAt }, count)).toBe(expected);
  });
});
