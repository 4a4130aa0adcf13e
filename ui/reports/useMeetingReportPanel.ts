// What the report section of the meeting page shows and does: the latest
// report and the meeting's general photos, the PDF generation with its
// attendance question, the Word generation, the file buttons, and the
// success, error and information banners.

import { useCallback, useEffect, useRef, useState } from "react";
import type { Meeting } from "../data/repositories/meetingRecords";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { photosRepository, type Photo } from "../data/repositories/photosRepository";
import { reportsRepository, type Report } from "../data/repositories/reportsRepository";
import { reportErrorText } from "./reportErrors";
import { generateMeetingReportPdf, needsAttendanceReview } from "./reportPdfPipeline";
import { attachDocxToReport, generateMeetingReportDocx } from "./reportWordPipeline";

export interface ReportSuccessNotice {
  kind: "pdf" | "docx";
  fileName: string;
  /** The report concerned; null for a Word file made alone. */
  report: Report | null;
  /** The Word file's path when it was made alone. */
  localUri: string | null;
}

export interface MeetingReportPanelProps {
  meetingId: string;
  participantCompanyCount: number;
  onMeetingChange(meeting: Meeting): void;
  onOpenAttendance(): void;
}

export interface MeetingReportPanelState {
  latestReport: Report | null;
  generalPhotos: Photo[];
  pdfRunning: boolean;
  /** While either generation runs, both generate buttons are disabled. */
  wordRunning: boolean;
  errorText: string | null;
  infoText: string | null;
  success: ReportSuccessNotice | null;
  attendanceDialogOpen: boolean;
  /** "Générer le PDF": asks about the attendance first when it was never reviewed. */
  requestPdf(): Promise<void>;
  /** "Générer quand même". */
  generatePdfAnyway(): Promise<void>;
  /** "Générer le Word": attached to the latest report when there is one, else written alone. */
  generateWord(): Promise<void>;
  /** "Vérifier présences": closes the question and opens the attendance section. */
  reviewAttendance(): void;
  /** "Annuler" or a click beside the question. */
  closeAttendanceDialog(): void;
  /** Runs a file button's action; shows `infoText` when it succeeds (not when it answers false, a cancelled dialog). */
  runFileAction(action: () => Promise<unknown>, infoText?: string): Promise<void>;
  /** Reloads the latest report and the general photos (after a change in the photo gallery). */
  reload(): Promise<void>;
  dismissError(): void;
  dismissInfo(): void;
  dismissSuccess(): void;
}

/** The message of an error, a thrown text, else the value's JSON form, else the fallback. */
export function panelErrorText(error: unknown, fallback: string): string {
  const text = error === undefined || error === null ? "" : reportErrorText(error);
  return text.trim() === "" || text === "{}" ? fallback : text;
}

export function useMeetingReportPanel({ meetingId, participantCompanyCount, onMeetingChange, onOpenAttendance }: MeetingReportPanelProps): MeetingReportPanelState {
  const [latestReport, setLatestReport] = useState<Report | null>(null);
  const [generalPhotos, setGeneralPhotos] = useState<Photo[]>([]);
  const [pdfRunning, setPdfRunning] = useState(false);
  const [wordRunning, setWordRunning] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [infoText, setInfoText] = useState<string | null>(null);
  const [success, setSuccess] = useState<ReportSuccessNotice | null>(null);
  const [attendanceDialogOpen, setAttendanceDialogOpen] = useState(false);
  const current = useRef(meetingId);
  current.current = meetingId;
  const running = useRef(false);

  const reload = useCallback(async () => {
    try {
      const [report, photos] = await Promise.all([reportsRepository.findLatestByMeetingId(meetingId), photosRepository.findByMeetingGeneral(meetingId)]);
      if (current.current !== meetingId) return;
      setLatestReport(report);
      setGeneralPhotos(photos);
    } catch (error) {
      if (current.current === meetingId) setErrorText(panelErrorText(error, "Action impossible."));
    }
  }, [meetingId]);

  useEffect(() => {
    setLatestReport(null);
    setGeneralPhotos([]);
    void reload();
  }, [reload]);

  /** Marks a generation as running and clears the banners; false when one already runs. */
  const startGeneration = useCallback((setRunning: (running: boolean) => void) => {
    if (running.current) return false;
    running.current = true;
    setRunning(true);
    setErrorText(null);
    setInfoText(null);
    setSuccess(null);
    return true;
  }, []);

  const generatePdfAnyway = useCallback(async () => {
    setAttendanceDialogOpen(false);
    if (!startGeneration(setPdfRunning)) return;
    try {
      const report = await generateMeetingReportPdf(meetingId);
      setLatestReport(report);
      const meeting = await meetingsRepository.findById(meetingId);
      if (meeting) onMeetingChange(meeting);
      setSuccess({ kind: "pdf", fileName: report.fileName, report, localUri: null });
    } catch (error) {
      console.error("[MeetingReportPanel] PDF error:", error);
      setErrorText(panelErrorText(error, "Génération PDF impossible."));
    } finally {
      running.current = false;
      setPdfRunning(false);
    }
  }, [meetingId, onMeetingChange, startGeneration]);

  const generateWord = useCallback(async () => {
    if (!startGeneration(setWordRunning)) return;
    try {
      const latest = await reportsRepository.findLatestByMeetingId(meetingId);
      if (latest) {
        const report = await attachDocxToReport({ meetingId, reportId: latest.id });
        if (current.current === meetingId) setLatestReport(report);
        setSuccess({ kind: "docx", fileName: report.docxFileName || "compte-rendu.docx", report, localUri: null });
      } else {
        const written = await generateMeetingReportDocx(meetingId);
        setSuccess({ kind: "docx", fileName: written.docxFileName, report: null, localUri: written.localDocxUri });
      }
    } catch (error) {
      setErrorText(panelErrorText(error, "Génération Word impossible."));
    } finally {
      running.current = false;
      setWordRunning(false);
    }
  }, [meetingId, startGeneration]);

  const requestPdf = useCallback(async () => {
    if (participantCompanyCount > 0) {
      try {
        const meeting = await meetingsRepository.findById(meetingId);
        if (meeting && needsAttendanceReview(meeting, participantCompanyCount)) {
          setAttendanceDialogOpen(true);
          return;
        }
      } catch (error) {
        setErrorText(panelErrorText(error, "Génération PDF impossible."));
        return;
      }
    }
    await generatePdfAnyway();
  }, [generatePdfAnyway, meetingId, participantCompanyCount]);

  const reviewAttendance = useCallback(() => {
    setAttendanceDialogOpen(false);
    onOpenAttendance();
  }, [onOpenAttendance]);

  const runFileAction = useCallback(async (action: () => Promise<unknown>, info?: string) => {
    setErrorText(null);
    try {
      const result = await action();
      if (info && result !== false) setInfoText(info);
    } catch (error) {
      setErrorText(panelErrorText(error, "Action impossible."));
    }
  }, []);

  return {
    latestReport,
    generalPhotos,
    pdfRunning,
    wordRunning,
    errorText,
    infoText,
    success,
    attendanceDialogOpen,
    requestPdf,
    generatePdfAnyway,
    generateWord,
    reviewAttendance,
    closeAttendanceDialog: useCallback(() => setAttendanceDialogOpen(false), []),
    runFileAction,
    reload,
    dismissError: useCallback(() => setErrorText(null), []),
    dismissInfo: useCallback(() => setInfoText(null), []),
    dismissSuccess: useCallback(() => setSuccess(null), []),
  };
}
