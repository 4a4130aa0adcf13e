import type { Meeting } from "../data/repositories/meetingRecords";
import type { Report } from "../data/repositories/reportsRepository";
import { AttendanceReviewDialog } from "./AttendanceReviewDialog";
import { FeedbackBanner } from "./FeedbackBanner";
import { GeneralPhotosSection } from "./GeneralPhotosSection";
import { openReportDocx, openReportPdf, revealInFolder, saveReportDocxAs, saveReportPdfAs } from "./reportFileActions";
import { ReportPreview } from "./ReportPreview";
import { useMeetingReportPanel, type MeetingReportPanelState } from "./useMeetingReportPanel";

export interface MeetingReportPanelProps {
  projectId: string;
  meetingId: string;
  meeting: Meeting;
  participantCompanyCount: number;
  onMeetingChange(meeting: Meeting): void;
  onOpenAttendance(): void;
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
      <SecondaryButton label="Afficher dans l'explorateur" onPress={() => void panel.runFileAction(() => revealInFolder(report.localPdfUri), FOLDER_OPENED)} />
    </>
  );
}

function SuccessBanner({ panel }: { panel: MeetingReportPanelState }) {
  const notice = panel.success;
  if (!notice) return null;
  const report = notice.report;
  const actions = (
    <>
      {notice.kind === "pdf" && report ? (
        <button type="button" className="cv-btn cv-btn--primary cv-btn--sm" onClick={() => void panel.runFileAction(() => openReportPdf(report))}>
          Ouvrir le PDF
        </button>
      ) : null}
      {report ? (
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => void panel.runFileAction(() => revealInFolder(report.localPdfUri), FOLDER_OPENED)}>
          Voir dans l'explorateur
        </button>
      ) : null}
    </>
  );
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
export function MeetingReportPanel({ projectId, meetingId, participantCompanyCount, onMeetingChange, onOpenAttendance }: MeetingReportPanelProps) {
  const panel = useMeetingReportPanel({ meetingId, participantCompanyCount, onMeetingChange, onOpenAttendance });
  const report = panel.latestReport;
  return (
    <div className="cv-panel-section">
      <h3 className="cv-subsection-title">Compte rendu</h3>
      <p className="cv-hint">Même modèle HTML que l'application mobile — rendu Chromium (Edge ou Chrome) pour une parité visuelle maximale.</p>
      <div className="cv-inline-actions">
        <button type="button" className="cv-btn cv-btn--primary" disabled={panel.pdfRunning} onClick={() => void panel.requestPdf()}>
          {panel.pdfRunning ? "Génération PDF…" : "Générer le PDF"}
        </button>
        {report ? <ReportFileButtons report={report} panel={panel} /> : null}
      </div>
      <SuccessBanner panel={panel} />
      {panel.errorText ? <FeedbackBanner variant="error" title="Action impossible" message={panel.errorText} onDismiss={panel.dismissError} /> : null}
      {panel.infoText ? <FeedbackBanner variant="info" title="Information" message={panel.infoText} onDismiss={panel.dismissInfo} /> : null}
      {report ? <p className="cv-hint">{latestReportLine(report)}</p> : null}
      <ReportPreview meetingId={meetingId} report={report} />
      <GeneralPhotosSection projectId={projectId} meetingId={meetingId} photos={panel.generalPhotos} onChanged={panel.reload} />
      <AttendanceReviewDialog
        open={panel.attendanceDialogOpen}
        onCancel={panel.closeAttendanceDialog}
        onOpenAttendance={panel.reviewAttendance}
        onProceed={() => void panel.generatePdfAnyway()}
      />
    </div>
  );
}
