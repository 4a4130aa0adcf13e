import { useEffect, useRef, useState } from "react";

import type { Report } from "../data/repositories/reportsRepository";
import { renderPdfPages } from "./pdfPageRendering";
import { panelErrorText } from "./useMeetingReportPanel";
import { useReportPreview, type ReportPreviewMode } from "./useReportPreview";

export interface ReportPreviewProps {
  meetingId: string;
  report: Report | null;
}

/**
 * The pages of the PDF drawn by pdf.js. The bytes come from the account's own
 * report folder; drawing them needs no frame and no address outside the page.
 */
function PdfPages({ bytes }: { bytes: Uint8Array }) {
  const pages = useRef<HTMLDivElement>(null);
  const [errorText, setErrorText] = useState<string | null>(null);
  useEffect(() => {
    const container = pages.current;
    if (!container) return;
    let rendered: { destroy(): void } | null = null;
    let live = true;
    setErrorText(null);
    renderPdfPages(bytes, container)
      .then((pdf) => (live ? (rendered = pdf) : pdf.destroy()))
      .catch((error: unknown) => live && setErrorText(panelErrorText(error, "Aperçu PDF impossible.")));
    return () => {
      live = false;
      rendered?.destroy();
    };
  }, [bytes]);
  return (
    <>
      {errorText ? (
        <p className="cv-form__error" role="alert">
          {errorText}
        </p>
      ) : null}
      <div ref={pages} className="cv-report-preview__frame cv-report-preview__pages" role="document" aria-label="Aperçu PDF du compte rendu" tabIndex={0} />
    </>
  );
}

/** Prints the PDF from a new window of the program. */
function printPdf(url: string) {
  const opened = window.open(url, "_blank");
  if (!opened) return;
  opened.opener = null;
  opened.addEventListener("load", () => opened.print(), { once: true });
}

/**
 * The report as the user will get it: the HTML report built now (in a frame
 * where nothing runs and nothing is fetched) or the latest PDF's pages.
 */
export function ReportPreview({ meetingId, report }: ReportPreviewProps) {
  const preview = useReportPreview(meetingId, report);
  const htmlFrame = useRef<HTMLIFrameElement>(null);
  const { mode } = preview;

  const modeChip = (value: ReportPreviewMode, label: string, disabled = false) => (
    <button
      type="button"
      className={mode === value ? "cv-chip cv-chip--sm cv-chip--active" : "cv-chip cv-chip--sm"}
      aria-pressed={mode === value}
      disabled={disabled}
      onClick={() => preview.setMode(value)}
    >
      {label}
    </button>
  );

  const print = () => {
    if (mode === "html") htmlFrame.current?.contentWindow?.print();
    else if (preview.pdfUrl) printPdf(preview.pdfUrl);
  };

  return (
    <div className="cv-report-preview">
      <div className="cv-report-preview__toolbar" role="group" aria-label="Aperçu du compte rendu">
        {modeChip("html", "Aperçu HTML")}
        {modeChip("pdf", "Aperçu PDF", !report)}
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={mode === "html" ? !preview.html : !preview.pdfUrl} onClick={print}>
          Imprimer
        </button>
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={preview.loading} onClick={() => preview.refresh()}>
          Actualiser
        </button>
      </div>
      {preview.errorText ? (
        <p className="cv-form__error" role="alert">
          {preview.errorText}
        </p>
      ) : null}
      {preview.loading ? <p className="cv-hint">Chargement de l'aperçu…</p> : null}
      {mode === "html" && preview.html !== null ? (
        // Same origin so that "Imprimer" reaches the frame's print dialog; no script may run in it.
        <iframe ref={htmlFrame} className="cv-report-preview__frame" title="Aperçu HTML du compte rendu" sandbox="allow-same-origin allow-modals" srcDoc={preview.html} />
      ) : null}
      {mode === "pdf" && preview.pdfBytes ? <PdfPages bytes={preview.pdfBytes} /> : null}
      {mode === "pdf" && !preview.pdfBytes && !preview.loading ? <p className="cv-hint">Générez un PDF pour afficher l'aperçu PDF.</p> : null}
    </div>
  );
}
