import { describe, expect, it } from "vitest";
import { checkedFolderId, fallbackReportFileName, meetingReportFileName, meetingReportFolder, reportFileDate, reportFileSlug, reportPdfFileName } from "./reportFileNames";

const named = (name: string, meetingDate: string, number: number) => ({ project: { name }, meeting: { meetingDate, number } });

describe("report file names", () => {
  it.each([
    ["Résidence Les Érables", "2024-05-03", 7, "Residence-Les-Erables_03-05-2024_Compte-rendu-07.pdf"],
    ["École Jules-Ferry", "2025-03-14", 12, "Ecole-Jules-Ferry_14-03-2025_Compte-rendu-12.pdf"],
    ["!!! ???", "2024-05-03", 123, "chantier_03-05-2024_Compte-rendu-123.pdf"],
    ["Lot A", "3/5/2024", 3, "Lot-A_3-5-2024_Compte-rendu-03.pdf"],
    // Stored values from elsewhere never steer the path.
    ["../../etc", "../../2024", 3.7, "etc_-2024_Compte-rendu-03.pdf"],
    ["x", "2024-05-03T10:00", Number.NaN, "x_2024-05-03T10-00_Compte-rendu-00.pdf"],
  ])("%s, %s, n°%s -> %s", (name, date, number, expected) => {
    expect(reportPdfFileName(named(name, date, number))).toBe(expected);
  });

  it("cuts the slug at 72 characters and keeps a dash at the cut", () => {
    expect(reportFileSlug("a".repeat(100))).toHaveLength(72);
    expect(reportFileSlug(`${"a".repeat(71)} b`)).toBe(`${"a".repeat(71)}-`);
  });

  it("names the Word file from a date that begins with YYYY-MM-DD", () => {
    expect(meetingReportFileName(named("École Jules-Ferry", "2025-03-14", 3))).toBe("Ecole-Jules-Ferry_14-03-2025_Compte-rendu-03.docx");
    expect(meetingReportFileName(named("A", "2025-03-14 matin", 3))).toBe("A_14-03-2025_Compte-rendu-03.docx");
    expect(meetingReportFileName(named("A", "14/03/2025", 3))).toBe("A_14-03-2025_Compte-rendu-03.docx");
    expect(reportFileDate(" 2024-05-03 ")).toBe("03-05-2024");
  });

  it("inserts the time before the extension of a fallback name", () => {
    expect(fallbackReportFileName("A_03-05-2024_Compte-rendu-07.pdf", 1700000000000)).toBe("A_03-05-2024_Compte-rendu-07-1700000000000.pdf");
    expect(fallbackReportFileName(".pdf", 5)).toBe(".pdf-5.pdf");
    expect(fallbackReportFileName("rapport", 5)).toBe("rapport-5.pdf");
  });

  it.each(["..", ".", "", "a/b", "a\\b", "../x", "x y", "é"])("refuses %j as a folder id", (id) => {
    expect(() => checkedFolderId(id)).toThrow(`Identifiant invalide pour un dossier de compte rendu : ${JSON.stringify(id)}`);
  });

  it("builds the meeting's report folder from checked ids", () => {
    expect(meetingReportFolder("5f0c-1", "m.2_x")).toBe("reports/projects/5f0c-1/meetings/m.2_x/");
    expect(() => meetingReportFolder("p", "..")).toThrow();
  });
});
