import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Meeting } from "../data/repositories/meetingRecords";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { reportsRepository } from "../data/repositories/reportsRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { makeMeetingFixture } from "./testing/meetingFixture";
import { panelErrorText, useMeetingReportPanel } from "./useMeetingReportPanel";
import { useReportPreview } from "./useReportPreview";

let env: RepoTestEnv;
/** The model is built through the harness's services and shrinks real photos: slow on a busy machine. */
const SLOW = { timeout: 30_000 };
useRepoTestEnvPerTest((opened) => (env = opened));

function renderPanel(meetingId: string, participantCompanyCount: number) {
  const changed: Meeting[] = [];
  const openAttendance = vi.fn();
  const hook = renderHook(() => useMeetingReportPanel({ meetingId, participantCompanyCount, onMeetingChange: (m) => changed.push(m), onOpenAttendance: openAttendance }));
  return { ...hook, changed, openAttendance };
}

describe("the report panel's logic", { timeout: 60_000 }, () => {
  it("asks about an unreviewed attendance, then generates the PDF and shows the new report", async () => {
    const f = await makeMeetingFixture(env);
    const { result, changed, openAttendance } = renderPanel(f.meeting.id, 6);
    await waitFor(() => expect(result.current.generalPhotos.map((p) => p.id)).toEqual([f.photos.general.id, f.photos.broken.id]), SLOW);
    expect(result.current.latestReport).toBeNull();

    await act(() => result.current.requestPdf());
    expect(result.current.attendanceDialogOpen).toBe(true);
    act(() => result.current.reviewAttendance());
    expect(result.current.attendanceDialogOpen).toBe(false);
    expect(openAttendance).toHaveBeenCalledTimes(1);

    let generation!: Promise<void>;
    act(() => {
      generation = result.current.generatePdfAnyway();
    });
    expect(result.current.pdfRunning).toBe(true);
    await act(() => generation);
    expect(result.current.pdfRunning).toBe(false);
    expect(result.current.errorText).toBeNull();
    expect(result.current.success).toMatchObject({ kind: "pdf", fileName: "Residence-Les-Erables_03-05-2024_Compte-rendu-07.pdf", localUri: null });
    expect(result.current.latestReport!.id).toBe(result.current.success!.report!.id);
    expect(changed.map((m) => m.status)).toEqual(["pdf_generated"]);

    // Once the attendance is reviewed, no question.
    await meetingsRepository.markAttendanceReviewed(f.meeting.id);
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await meetingsRepository.softDelete(f.meeting.id);
    await act(() => result.current.requestPdf());
    expect(result.current.attendanceDialogOpen).toBe(false);
    expect(result.current.success).toBeNull();
    expect(result.current.errorText).toBe("Reunion introuvable");
    expect(spy).toHaveBeenCalledWith("[MeetingReportPanel] PDF error:", expect.any(Error));
    spy.mockRestore();
  }, 120_000);

  it("writes the Word file alone without a report, then attaches it to the latest report, one generation at a time", async () => {
    const f = await makeMeetingFixture(env);
    const { result } = renderPanel(f.meeting.id, 0);
    await waitFor(() => expect(result.current.generalPhotos).toHaveLength(2), SLOW);

    let generation!: Promise<void>;
    act(() => {
      generation = result.current.generateWord();
    });
    expect(result.current.wordRunning).toBe(true);
    // A PDF asked for meanwhile does not start.
    await act(() => result.current.generatePdfAnyway());
    expect(result.current.pdfRunning).toBe(false);
    await act(() => generation);
    expect(result.current.wordRunning).toBe(false);
    expect(result.current.errorText).toBeNull();
    expect(result.current.success).toEqual({
      kind: "docx",
      fileName: "Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx",
      report: null,
      localUri: `${env.root}/reports/projects/${f.project.id}/meetings/${f.meeting.id}/Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx`,
    });
    expect(await reportsRepository.findByMeetingId(f.meeting.id)).toEqual([]);

    await act(() => result.current.generatePdfAnyway());
    const pdfReport = result.current.latestReport!;
    await reportsRepository.update(pdfReport.id, { localDocxUri: null, docxFileName: null });
    await act(() => result.current.generateWord());
    expect(result.current.success).toMatchObject({ kind: "docx", fileName: "Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx", localUri: null });
    expect(result.current.success!.report!.id).toBe(pdfReport.id);
    expect(result.current.latestReport!.docxFileName).toBe("Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx");

    await meetingsRepository.softDelete(f.meeting.id);
    await act(() => result.current.generateWord());
    expect(result.current.success).toBeNull();
    expect(result.current.errorText).toBe("Reunion introuvable");
  }, 180_000);

  it("runs file buttons through one wrapper that shows their information or their failure", async () => {
    const f = await makeMeetingFixture(env);
    const { result } = renderPanel(f.meeting.id, 0);
    await act(() => result.current.runFileAction(async () => true, "PDF enregistré."));
    expect(result.current.infoText).toBe("PDF enregistré.");
    act(() => result.current.dismissInfo());
    await act(() => result.current.runFileAction(async () => false, "PDF enregistré."));
    expect(result.current.infoText).toBeNull();
    await act(() => result.current.runFileAction(() => Promise.reject("Refus du système")));
    expect(result.current.errorText).toBe("Refus du système");
    await act(() => result.current.runFileAction(() => Promise.reject(undefined)));
    expect(result.current.errorText).toBe("Action impossible.");
    await act(() => result.current.runFileAction(async () => undefined, "Dossier ouvert."));
    expect(result.current.errorText).toBeNull();
    expect(result.current.infoText).toBe("Dossier ouvert.");
  });

  it("words any failure", () => {
    expect(panelErrorText(new Error("Chantier introuvable"), "x")).toBe("Chantier introuvable");
    expect(panelErrorText("texte", "x")).toBe("texte");
    expect(panelErrorText({ code: 3 }, "x")).toBe('{"code":3}');
    expect(panelErrorText(new Error(" "), "Génération PDF impossible.")).toBe("Génération PDF impossible.");
    expect(panelErrorText(null, "Génération PDF impossible.")).toBe("Génération PDF impossible.");
  });
});

describe("the report preview's logic", () => {
  it("builds the HTML report, reads the PDF in pdf mode, and releases every address it made", async () => {
    const f = await makeMeetingFixture(env);
    const pdf = env.writeAccountFile("reports/cr.pdf", "%PDF-1.4");
    const report = await reportsRepository.create({ projectId: f.project.id, meetingId: f.meeting.id, number: 7, title: "CR", localPdfUri: pdf, fileName: "cr.pdf", generatedAt: "2024-05-03T10:00:00.000Z" });
    const revoked = vi.spyOn(URL, "revokeObjectURL");
    const { result, rerender, unmount } = renderHook(({ current }) => useReportPreview(f.meeting.id, current), { initialProps: { current: report } });
    await waitFor(() => expect(result.current.html).toContain("COMPTE RENDU DE CHANTIER N°7"), SLOW);
    expect(result.current.pdfUrl).toBeNull();

    act(() => result.current.setMode("pdf"));
    await waitFor(() => expect(result.current.pdfUrl).toMatch(/^blob:/), SLOW);
    const first = result.current.pdfUrl;
    rerender({ current: { ...report } });
    await waitFor(() => expect(result.current.pdfUrl).not.toBe(first), SLOW);
    expect(revoked).toHaveBeenCalledWith(first);
    const second = result.current.pdfUrl;

    rerender({ current: { ...report, localPdfUri: `${env.root}/reports/absent.pdf` } });
    await waitFor(() => expect(result.current.errorText).toMatch(/^Le fichier PDF local introuvable/), SLOW);
    unmount();
    expect(revoked).toHaveBeenCalledWith(second);
    revoked.mockRestore();
  }, 60_000);
});
