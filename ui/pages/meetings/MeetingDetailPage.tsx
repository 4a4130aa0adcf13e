import { useCallback, useMemo, useState } from "react";
import { Link, useNavigate, useParams } from "react-router";

import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { AttendancePanel } from "../../meetings/attendance/AttendancePanel";
import { attendeesByCompanyId, orderAttendanceCompanies } from "../../meetings/attendance/attendanceOrder";
import { FormError } from "../../meetings/FormError";
import { MeetingHeaderForm } from "../../meetings/header/MeetingHeaderForm";
import { ObservationsPanel } from "../../meetings/observations/ObservationsPanel";
import { meetingDisplayTitle } from "../../meetings/header/meetingHeader";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { MeetingEmailPanel } from "../../reports/email/MeetingEmailPanel";
import { MeetingReportPanel } from "../../reports/MeetingReportPanel";
import { PageHeader } from "../../shell/components/PageHeader";
import { useSync } from "../../sync/SyncProvider";
import { MeetingSection } from "./MeetingSection";
import {
  attendanceChipNote,
  attendanceSectionHint,
  countCritical,
  countUnspecified,
  meetingDeleteErrorMessage,
  reportChipNote,
  reportSectionHint,
  validateAttendanceLabel,
} from "./meetingPageRules";
import { useMeetingDetail } from "./useMeetingDetail";

/** The sections of the page, of which at most one is unfolded. */
export type MeetingPageSection = "attendance" | "report" | "email" | "observations";

function Counter({ value, label, danger = false }: { value: number; label: string; danger?: boolean }) {
  return (
    <div className={danger ? "cv-metric cv-metric--danger" : "cv-metric"}>
      <span className="cv-metric__value">{value}</span>
      <span className="cv-metric__label">{label}</span>
    </div>
  );
}

function SectionChip({ label, note, active, onPress }: { label: string; note: string; active: boolean; onPress(): void }) {
  return (
    <button type="button" className={active ? "cv-chip cv-chip--sm cv-chip--active" : "cv-chip cv-chip--sm"} aria-pressed={active} onClick={() => onPress()}>
      {label} <span className="cv-chip__meta">{note}</span>
    </button>
  );
}

/**
 * The work screen of one site meeting, at projects/:projectId/meetings/:meetingId.
 * Another meeting opens on a fresh screen: loading, sections folded.
 */
export function MeetingDetailPage() {
  const { projectId = "", meetingId = "" } = useParams();
  return <MeetingWorkspace key={`${projectId}/${meetingId}`} projectId={projectId} meetingId={meetingId} />;
}

function MeetingWorkspace({ projectId, meetingId }: { projectId: string; meetingId: string }) {
  const navigate = useNavigate();
  const detail = useMeetingDetail(projectId, meetingId);
  const syncSnapshot = useSync().snapshot;
  const storageQuota = syncSnapshot?.cloudStatus?.storage ?? null;
  const { meeting, attendees, observations } = detail;
  const [headerExpanded, setHeaderExpanded] = useState(false);
  const [openSection, setOpenSection] = useState<MeetingPageSection | null>(null);
  const [deleteConfirmOpen, setDeleteConfirmOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [createSignal, setCreateSignal] = useState(0);

  const rowsByCompany = useMemo(() => attendeesByCompanyId(attendees), [attendees]);
  const orderedCompanies = useMemo(() => orderAttendanceCompanies(detail.participants, detail.lots, rowsByCompany), [detail.participants, detail.lots, rowsByCompany]);
  const meetingsPath = `/projects/${projectId}/meetings`;
  const openAttendance = useCallback(() => setOpenSection("attendance"), []);
  // The report panel builds its preview (every photo shrunk) when it first shows, then stays mounted.
  const [reportShown, setReportShown] = useState(false);
  if (openSection === "report" && !reportShown) setReportShown(true);

  if (detail.loading) return <LoadingState label="Chargement de la réunion…" />;

  if (!meeting) {
    return (
      <div className="cv-page">
        <PageHeader title="Réunion introuvable" backTo={meetingsPath} backLabel="Réunions" />
        <section className="cv-card">
          {detail.loadError ? (
            <p role="alert">{`Lecture de la réunion impossible : ${detail.loadError}`}</p>
          ) : (
            <p>Cette réunion n'existe pas.</p>
          )}
          <button type="button" className="cv-btn cv-btn--secondary" onClick={() => navigate(meetingsPath)}>
            Retour
          </button>
        </section>
      </div>
    );
  }

  const unspecified = countUnspecified(attendees);
  const critical = countCritical(observations);
  const unfold = (section: MeetingPageSection) => setOpenSection(section);
  const toggle = (section: MeetingPageSection) => setOpenSection((open) => (open === section ? null : section));

  const deleteMeeting = async () => {
    if (deleting) return;
    setDeleting(true);
    try {
      await meetingsRepository.softDelete(meetingId);
      navigate(meetingsPath);
    } catch (error) {
      window.alert(meetingDeleteErrorMessage(error));
    } finally {
      setDeleting(false);
      setDeleteConfirmOpen(false);
    }
  };

  return (
    <div className="cv-page">
      <PageHeader
        title={meetingDisplayTitle(meeting)}
        description={detail.projectName ? `Chantier : ${detail.projectName}` : undefined}
        meta={meeting.meetingDate}
        backTo={meetingsPath}
        backLabel="Réunions"
      />
      <FormError message={detail.loadError ? `Lecture incomplète de la réunion : ${detail.loadError}` : null} />

      <div className="cv-metrics">
        <Counter value={attendees.length} label="Présences" />
        <Counter value={observations.length} label="Observations" />
        <Counter value={critical} label="Urgences / bloquants" danger={critical > 0} />
      </div>

      <div className="cv-section-switcher" role="group" aria-label="Sections de la réunion">
        <SectionChip label="Présences" note={attendanceChipNote(unspecified, attendees.length)} active={openSection === "attendance"} onPress={() => unfold("attendance")} />
        <SectionChip label="Compte rendu" note={reportChipNote(meeting.status)} active={openSection === "report"} onPress={() => unfold("report")} />
        <SectionChip label="Observations" note={`${observations.length} élément(s)`} active={openSection === "observations"} onPress={() => unfold("observations")} />
      </div>
      <div className="cv-inline-actions">
        <button
          type="button"
          className="cv-btn cv-btn--primary"
          onClick={() => {
            unfold("observations");
            setCreateSignal((signal) => signal + 1);
          }}
        >
          + Nouvelle observation
        </button>
      </div>

      <MeetingHeaderForm
        meeting={meeting}
        expanded={headerExpanded}
        onToggle={() => setHeaderExpanded((expanded) => !expanded)}
        onSaved={(saved) => {
          detail.setMeeting(saved);
          setHeaderExpanded(false);
        }}
      />

      <MeetingSection
        title="Présences et convocations"
        hint={attendanceSectionHint(unspecified, attendees.length)}
        open={openSection === "attendance"}
        onToggle={() => toggle("attendance")}
      >
        <div className="cv-panel-section">
          <div className="cv-inline-actions">
            <button
              type="button"
              className={meeting.attendanceReviewedAt ? "cv-btn cv-btn--secondary" : "cv-btn cv-btn--primary"}
              disabled={Boolean(meeting.attendanceReviewedAt) || detail.validatingAttendance || attendees.length === 0}
              onClick={() => void detail.validateAttendance()}
            >
              {validateAttendanceLabel(meeting.attendanceReviewedAt, detail.validatingAttendance)}
            </button>
          </div>
          <FormError message={detail.validationError} />
          {attendees.length === 0 ? (
            <EmptyState title="Aucun participant" description="Aucune entreprise affectée à ce chantier." />
          ) : (
            <AttendancePanel
              companies={orderedCompanies}
              attendeesByCompanyId={rowsByCompany}
              busyCompanyId={detail.busyCompanyId}
              onSaveAttendance={detail.saveAttendance}
            />
          )}
        </div>
      </MeetingSection>

      <MeetingSection title="Compte rendu (PDF / Word)" hint={reportSectionHint(meeting.status)} open={openSection === "report"} onToggle={() => toggle("report")}>
        {reportShown ? (
          <MeetingReportPanel
            projectId={projectId}
            meetingId={meetingId}
            meeting={meeting}
            participantCompanyCount={detail.participants.length}
            onMeetingChange={detail.setMeeting}
            onOpenAttendance={openAttendance}
            storageQuota={storageQuota}
          />
        ) : null}
      </MeetingSection>

      <MeetingSection title="Envoi par email" hint="Préparation et ouverture du client mail" open={openSection === "email"} onToggle={() => toggle("email")}>
        <MeetingEmailPanel
          projectId={projectId}
          meetingId={meetingId}
          meeting={meeting}
          attendees={attendees}
          companies={detail.participants}
          isActive={openSection === "email"}
          onMeetingChange={detail.setMeeting}
        />
      </MeetingSection>

      <MeetingSection
        title="Observations"
        hint={`${observations.length} observation(s), dont ${critical} urgence(s) / bloquant(s)`}
        open={openSection === "observations"}
        onToggle={() => toggle("observations")}
      >
        <ObservationsPanel
          projectId={projectId}
          meetingId={meetingId}
          lots={detail.lots}
          companies={detail.participants}
          observations={observations}
          createSignal={createSignal}
          onObservationsChange={detail.setObservations}
          storageQuota={storageQuota}
          syncRevision={syncSnapshot ? `${syncSnapshot.lastSyncAt ?? ""}|${syncSnapshot.pendingCount}` : ""}
        />
      </MeetingSection>

      <div className="cv-quick-links">
        <button type="button" className="cv-btn cv-btn--danger" disabled={deleting} onClick={() => setDeleteConfirmOpen(true)}>
          {deleting ? "Suppression…" : "Supprimer la réunion"}
        </button>
        <Link className="cv-btn cv-btn--secondary" to={`/projects/${projectId}`}>
          Retour chantier
        </Link>
      </div>

      <ConfirmDialog
        open={deleteConfirmOpen}
        title="Supprimer cette réunion ?"
        message="Cette réunion (et ses présences, observations, photos et rapports) sera archivée localement."
        confirmLabel="Supprimer"
        cancelLabel="Annuler"
        destructive
        busy={deleting}
        onConfirm={() => void deleteMeeting()}
        onCancel={() => {
          if (!deleting) setDeleteConfirmOpen(false);
        }}
      />
    </div>
  );
}
