import type { Meeting } from "../data/repositories/meetingRecords";
import type { StorageQuota } from "../meetings/photos/photoQuota";
import { openPath } from "../platform/opener";
import type { Report } from "../data/repositories/reportsRepository";
import { AttendanceReviewDialog } from "./AttendanceReviewDialog";
import { FeedbackBanner } from "./FeedbackBanner";
import { GeneralPhotosSection } from "./GeneralPhotosSection";
import { openReportDocx, openReportPdf, revealInFolder, saveReportDocxAs, saveReportPdfAs } from "./reportFileActions";
import { ReportPreview } from "./ReportPreview";
import { useMeetingReportPanel, type MeetingReportPanelState, type ReportSuccessNotice } from "./useMeetingReportPanel";

export interface MeetingReportPanelProps {
  projectId: string;
  meetingId: string;
  meeting: Meeting;
  participantCompanyCount: number;
  onMeetingChange(meeting: Meeting): void;
  onOpenAttendance(): void;
  /** The cloud storage block of the last synchronisation status, when there is one. */
  storageQuota?: StorageQuota | null;
}

const FOLDER_OPENED = "Dossier ouvert.";

function hasWordFile(report: Report): boolean {
  return (report.localDocxUri ?? "").trim() !== "";
}

/** "Dernier PDF : <file> — <date and time> · Word : <file>". */
export function latestReportLine(report: Report): string {
  const generated = new Date(report.generatedAt);
  const when = Number.isNaN(generated.getTime()) ? report.generatedAt : generated.toLocaleString("fr-FR");
  const word = hasWordFile(report) ? ` · Word : ${report.docxFileName ?? ""}` : "";
  return `Dernier PDF : ${report.fileName} — ${when}${word}`;
}

function SecondaryButton({ label, onPress }: { label: string; onPress(): void }) {
  return (
    <button type="button" className="cv-btn cv-btn--secondary" onClick={() => onPress()}>
      {label}
    </button>
  );
}

function ReportFileButtons({ report, panel }: { report: Report; panel: MeetingReportPanelState }) {
  const word = hasWordFile(report);
  return (
    <>
      <SecondaryButton label="Ouvrir le PDF" onPress={() => void panel.runFileAction(() => openReportPdf(report))} />
      {word ? <SecondaryButton label="Ouvrir le Word" onPress={() => void panel.runFileAction(() => openReportDocx(report))} /> : null}
      <SecondaryButton label="Enregistrer le PDF sous…" onPress={() => void panel.runFileAction(() => saveReportPdfAs(report), "PDF enregistré.")} />
      {word ? <SecondaryButton label="Enregistrer le Word sous…" onPress={() => void panel.runFileAction(() => saveReportDocxAs(report), "Word enregistré.")} /> : null}
      <SecondaryButton label="Afficher dans le dossier" onPress={() => void panel.runFileAction(() => revealInFolder(report.localPdfUri), FOLDER_OPENED)} />
    </>
  );
}

/** Where "Voir dans le dossier" leads for a notice about a report: the PDF, or the Word file for a Word notice. */
function revealedFile(notice: ReportSuccessNotice, report: Report): string {
  return notice.kind === "docx" && hasWordFile(report) ? (report.localDocxUri ?? "") : report.localPdfUri;
}

function SuccessActions({ notice, panel }: { notice: ReportSuccessNotice; panel: MeetingReportPanelState }) {
  const report = notice.report;
  const small = "cv-btn cv-btn--secondary cv-btn--sm";
  if (report) {
    return (
      <>
        <button
          type="button"
          className="cv-btn cv-btn--primary cv-btn--sm"
          onClick={() => void panel.runFileAction(() => (notice.kind === "pdf" ? openReportPdf(report) : openReportDocx(report)))}
        >
          {notice.kind === "pdf" ? "Ouvrir le PDF" : "Ouvrir le Word"}
        </button>
        <button type="button" className={small} onClick={() => void panel.runFileAction(() => revealInFolder(revealedFile(notice, report)), FOLDER_OPENED)}>
          Voir dans le dossier
        </button>
      </>
    );
  }
  // A Word file made alone: no report row yet, only the file's own path.
  const path = notice.localUri;
  if (notice.kind !== "docx" || !path) return null;
  return (
    <>
      <button type="button" className="cv-btn cv-btn--primary cv-btn--sm" onClick={() => void panel.runFileAction(() => openPath(path))}>
        Ouvrir le Word
      </button>
      <button type="button" className={small} onClick={() => void panel.runFileAction(() => revealInFolder(path))}>
        Voir dans le dossier
      </button>
    </>
  );
}

function SuccessBanner({ panel }: { panel: MeetingReportPanelState }) {
  const notice = panel.success;
  if (!notice) return null;
  const actions = <SuccessActions notice={notice} panel={panel} />;
  return (
    <FeedbackBanner
      variant="success"
      title={notice.kind === "pdf" ? "PDF généré avec succès" : "Document Word généré avec succès"}
      message={notice.fileName}
      actions={actions}
      onDismiss={panel.dismissSuccess}
      scrollIntoView
    />
  );
}

/** The report section of the meeting page: generation, file buttons, preview and end photos. */
export function MeetingReportPanel({ projectId, meetingId, participantCompanyCount, onMeetingChange, onOpenAttendance, storageQuota }: MeetingReportPanelProps) {
  const panel = useMeetingReportPanel({ meetingId, participantCompanyCount, onMeetingChange, onOpenAttendance });
  const report = panel.latestReport;
  const generating = panel.pdfRunning || panel.wordRunning;
  return (
    <div className="cv-panel-section">
      <h3 className="cv-subsection-title">Compte rendu</h3>
      <p className="cv-hint">Même modèle HTML que l'application mobile — rendu Chromium pour une parité visuelle maximale.</p>
      <div className="cv-inline-actions">
        <button type="button" className="cv-btn cv-btn--primary" disabled={generating} onClick={() => void panel.requestPdf()}>
          {panel.pdfRunning ? "Génération PDF…" : "Générer le PDF"}
        </button>
        <button type="button" className="cv-btn cv-btn--secondary" disabled={generating} onClick={() => void panel.generateWord()}>
          {panel.wordRunning ? "Génération Word…" : "Générer le Word"}
        </button>
        {report ? <ReportFileButtons report={report} panel={panel} /> : null}
      </div>
      <SuccessBanner panel={panel} />
      {panel.errorText ? <FeedbackBanner variant="error" title="Action impossible" message={panel.errorText} onDismiss={panel.dismissError} /> : null}
      {panel.infoText ? <FeedbackBanner variant="info" title="Information" message={panel.infoText} onDismiss={panel.dismissInfo} /> : null}
      {report ? <p className="cv-hint">{latestReportLine(report)}</p> : null}
      <ReportPreview meetingId={meetingId} report={report} />
      <GeneralPhotosSection projectId={projectId} meetingId={meetingId} photos={panel.generalPhotos} onChanged={panel.reload} storageQuota={storageQuota} />
      <AttendanceReviewDialog
        open={panel.attendanceDialogOpen}
        onCancel={panel.closeAttendanceDialog}
        onOpenAttendance={panel.reviewAttendance}
        onProceed={() => void panel.generatePdfAnyway()}
      />
    </div>
  );
}
