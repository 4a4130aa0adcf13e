// The report preview: the HTML report built afresh for the meeting, or the
// latest report's PDF read into its bytes and an object address. Earlier
// addresses are released as new ones come, and all of them when the preview
// goes away.

import { useCallback, useEffect, useRef, useState } from "react";
import type { Report } from "../data/repositories/reportsRepository";
import { buildMeetingReportData } from "./meetingReportData";
import { pdfBytesObjectUrl, readReportPdfBytes } from "./reportFileActions";
import { renderMeetingReportHtml } from "./reportHtml";
import { panelErrorText } from "./useMeetingReportPanel";

export type ReportPreviewMode = "html" | "pdf";

export interface ReportPreviewState {
  mode: ReportPreviewMode;
  setMode(mode: ReportPreviewMode): void;
  /** The HTML report (html mode), once built. */
  html: string | null;
  /** The PDF's object address (pdf mode), once read. */
  pdfUrl: string | null;
  /** The PDF's bytes (pdf mode), once read. */
  pdfBytes: Uint8Array | null;
  loading: boolean;
  errorText: string | null;
  /** "Actualiser": loads the current mode again. */
  refresh(): void;
}

export function useReportPreview(meetingId: string, report: Report | null): ReportPreviewState {
  const [mode, setMode] = useState<ReportPreviewMode>("html");
  const [html, setHtml] = useState<string | null>(null);
  const [pdf, setPdf] = useState<{ url: string; bytes: Uint8Array } | null>(null);
  const [loading, setLoading] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [htmlRound, setHtmlRound] = useState(0);
  const [pdfRound, setPdfRound] = useState(0);
  const urls = useRef<string[]>([]);

  useEffect(
    () => () => {
      for (const url of urls.current) URL.revokeObjectURL(url);
      urls.current = [];
    },
    [],
  );

  useEffect(() => {
    if (mode !== "html") return;
    let live = true;
    setLoading(true);
    setErrorText(null);
    buildMeetingReportData(meetingId, { target: "pdf" })
      .then((model) => live && setHtml(renderMeetingReportHtml(model)))
      .catch((error: unknown) => live && setErrorText(panelErrorText(error, "Aperçu HTML impossible.")))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [meetingId, mode, htmlRound]);

  useEffect(() => {
    if (mode !== "pdf" || !report) return;
    let live = true;
    setLoading(true);
    setErrorText(null);
    readReportPdfBytes(report)
      .then((bytes) => {
        if (!live) return;
        const url = pdfBytesObjectUrl(bytes);
        for (const old of urls.current) URL.revokeObjectURL(old);
        urls.current = [url];
        setPdf({ url, bytes });
      })
      .catch((error: unknown) => live && setErrorText(panelErrorText(error, "Aperçu PDF impossible.")))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [mode, report, pdfRound]);

  const refresh = useCallback(() => (mode === "html" ? setHtmlRound((n) => n + 1) : setPdfRound((n) => n + 1)), [mode]);

  return { mode, setMode, html, pdfUrl: pdf?.url ?? null, pdfBytes: pdf?.bytes ?? null, loading, errorText, refresh };
}
