import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { harnessControl } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";
import { reportsRepository, type Report } from "../data/repositories/reportsRepository";
import { makeMeeting, makeProject } from "../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { deletePdfHeaderLogoFile, pickPdfHeaderLogo } from "./pdfBrandingLogo";
import { markReportSent, openReportDocx, openReportPdf, reportPdfBlobUrl, requireReportDocx, revealInFolder, saveReportDocxAs, saveReportPdfAs, toNativeAbsolutePath } from "./reportFileActions";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

async function makeReport(over: Partial<Report> = {}): Promise<Report> {
  const project = await makeProject();
  const meeting = await makeMeeting(project.id, 1, "2024-05-03");
  const pdf = env.writeAccountFile(`reports/projects/${project.id}/meetings/${meeting.id}/cr.pdf`, "%PDF-1.4 cr");
  return reportsRepository.create({ projectId: project.id, meetingId: meeting.id, number: 1, title: "CR", localPdfUri: pdf, fileName: "cr.pdf", generatedAt: "2024-05-03T10:00:00.000Z", ...over });
}

describe("report file actions", { timeout: 60_000 }, () => {
  it("opens the PDF and the Word file with the desktop's programs and shows them in their folder", async () => {
    const docx = env.writeAccountFile("reports/cr.docx", "docx");
    const report = await makeReport({ localDocxUri: docx, docxFileName: "cr.docx" });
    await openReportPdf(report);
    await openReportDocx(report);
    await revealInFolder(report.localPdfUri);
    expect(await harnessControl(harness, "opener.opened")).toEqual([
      { operation: "open_path", target: report.localPdfUri },
      { operation: "open_path", target: docx },
      { operation: "reveal_item_in_dir", target: report.localPdfUri },
    ]);
  });

  it("says which file is missing and why, and that no Word file was made", async () => {
    const report = await makeReport();
    const gone = { ...report, localPdfUri: `${env.root}/reports/absent.pdf` };
    await expect(openReportPdf(gone)).rejects.toThrow(new RegExp(`^Le fichier PDF local introuvable \\(${gone.localPdfUri}\\)\\. .+`));
    await expect(requireReportDocx(report)).rejects.toThrow(new Error("Le fichier Word n'a pas encore été généré."));
    await expect(saveReportDocxAs({ ...report, localDocxUri: "  " })).rejects.toThrow(new Error("Le fichier Word n'a pas encore été généré."));
    await expect(requireReportDocx({ ...report, localDocxUri: `${env.root}/reports/absent.docx` })).rejects.toThrow(/^Le fichier Word local introuvable \(/);
    // A folder where the file should be is no file.
    await expect(reportPdfBlobUrl({ ...report, localPdfUri: env.root })).rejects.toThrow(/^Le fichier PDF local introuvable/);
    expect(await harnessControl(harness, "opener.opened")).toEqual([]);
  });

  it("saves a copy where the user says, and nothing when the dialog is cancelled", async () => {
    const report = await makeReport();
    const target = join(harness.home, "Documents", "copie.pdf");
    mkdirSync(join(harness.home, "Documents"), { recursive: true });
    await harnessControl(harness, "dialog.script", { operation: "save", answer: null });
    await harnessControl(harness, "dialog.script", { operation: "save", answer: target });
    expect(await saveReportPdfAs(report)).toBe(false);
    expect(await saveReportPdfAs(report)).toBe(true);
    expect(readFileSync(target).toString()).toBe("%PDF-1.4 cr");
    const requests = (await harnessControl(harness, "dialog.requests")) as unknown[];
    expect(requests[1]).toMatchObject({ operation: "save", options: { title: "Enregistrer le PDF", defaultPath: "cr.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } });
  });

  it("reads the PDF for a preview and marks the report as sent", async () => {
    const report = await makeReport();
    const url = await reportPdfBlobUrl(report);
    expect(url.startsWith("blob:")).toBe(true);
    URL.revokeObjectURL(url);
    env.mutations.length = 0;
    const sent = await markReportSent(report.id);
    expect(Date.parse(sent!.sentAt!)).toBeGreaterThan(Date.now() - 60_000);
    expect(env.mutations).toEqual([`report ${report.id} upsert`]);
    expect(await markReportSent("absent")).toBeNull();
  });

  it("hands absolute paths to the host as they are and joins the others to the configuration folder", async () => {
    expect(await toNativeAbsolutePath(" /a/b\\c.jpg ")).toBe("/a/b/c.jpg");
    expect(await toNativeAbsolutePath("accounts/u7/photos/a.jpg")).toBe(`${env.host.root}/accounts/u7/photos/a.jpg`);
  });
});

describe("the header logo", () => {
  it("is copied from the picked image into the account folder under a new name, the previous copy kept for the caller", async () => {
    const picked = join(harness.home, "Pictures", "Logo.PNG");
    mkdirSync(join(harness.home, "Pictures"), { recursive: true });
    writeFileSync(picked, "png");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: picked });
    const first = await pickPdfHeaderLogo(null);
    expect(first).toMatch(new RegExp(`^${env.root}/settings/branding/pdf-header-logo-[0-9a-f-]{36}\\.png$`));
    expect(((await harnessControl(harness, "dialog.requests")) as unknown[])[0]).toMatchObject({ operation: "open", options: { title: "Choisir un logo", multiple: false, filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] }] } });

    await harnessControl(harness, "dialog.script", { operation: "open", answer: picked });
    const second = (await pickPdfHeaderLogo(first))!;
    expect(second).not.toBe(first);
    expect(existsSync(first!)).toBe(true);
    expect(readFileSync(second).toString()).toBe("png");
    await deletePdfHeaderLogoFile(first);
    expect(existsSync(first!)).toBe(false);

    // A path outside the account folder is never removed.
    const elsewhere = env.writeAccountFile("../outside-logo.png", "x");
    await deletePdfHeaderLogoFile(elsewhere);
    expect(existsSync(elsewhere)).toBe(true);

    await harnessControl(harness, "dialog.script", { operation: "open", answer: null });
    expect(await pickPdfHeaderLogo(second)).toBeNull();
    expect(existsSync(second)).toBe(true);
  });
});
