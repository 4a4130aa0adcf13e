import { useState, type ReactNode } from "react";
import { Link, useNavigate, useParams } from "react-router";

import type { Meeting } from "../../data/repositories/meetingRecords";
import { projectsRepository, type Project } from "../../data/repositories/projectsRepository";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { ProjectStatusBadge } from "../../shell/components/ProjectStatusBadge";
import { projectStatusLabel } from "../../shell/projectStatus";
import { runShowingFailure } from "./failureText";
import { FailureFeedback } from "./FailureFeedback";
import { useImageAddress } from "./imageAddress";
import { countedWords } from "./plural";
import { projectOwnerText } from "./projectOwner";
import { ProjectNotFound } from "./ProjectNotFound";
import { ProjectStatusPicker } from "./ProjectStatusPicker";
import { useProjectDetail, useProjectPicturePath, type ProjectDetail } from "./useProjectDetail";

const RECENT_MEETINGS = 5;

/** The address, then postal code and city joined by a space, joined by " — "; empty parts left out. */
export function projectAddressLine(project: Pick<Project, "address" | "postalCode" | "city">): string {
  const place = [project.postalCode, project.city].filter(Boolean).join(" ");
  return [project.address, place].filter(Boolean).join(" — ");
}

/** The header's description: owner and latest meeting title; a prompt without either and without meetings. */
function headerDescription(ownerText: string, latest: Meeting | undefined): string | undefined {
  const title = latest?.title?.trim() ?? "";
  const parts = [ownerText && `Maître d'ouvrage : ${ownerText}`, title && `Titre du dernier CR : ${title}`].filter(Boolean);
  if (parts.length > 0) return parts.join(" — ");
  return latest ? undefined : "Créez une réunion pour centraliser observations, photos et PDF.";
}

/** The hub of one project; an archived project opens read-only. */
export function ProjectDetailPage() {
  const { projectId } = useParams();
  const { value: detail, loading, update } = useProjectDetail(projectId);
  const picturePath = useProjectPicturePath(detail?.project.id, detail?.project.coverPhotoUri);
  const picture = useImageAddress(picturePath);
  if (loading) return <LoadingState label="Chargement du chantier…" />;
  if (!detail) return <ProjectNotFound />;
  return <ProjectHub detail={detail} picture={picture} onProjectChanged={(project) => update((shown) => ({ ...shown, project }))} />;
}

interface ProjectHubProps {
  detail: ProjectDetail;
  picture: string | null;
  onProjectChanged(project: Project): void;
}

function ProjectHub({ detail: { project, meetings, counts }, picture, onProjectChanged }: ProjectHubProps) {
  const navigate = useNavigate();
  const [confirmingArchive, setConfirmingArchive] = useState(false);
  const [archiving, setArchiving] = useState(false);
  const [feedback, setFeedback] = useState<string | null>(null);
  const archived = project.deletedAt !== null;
  const editable = !archived;
  const latest = meetings[0];
  const ownerText = projectOwnerText(project);
  const base = `/projects/${project.id}`;

  const archive = async () => {
    setFeedback(null);
    const archiveAndLeave = async () => {
      await projectsRepository.softDelete(project.id);
      navigate("/projects");
    };
    await runShowingFailure(setArchiving, archiveAndLeave, setFeedback, "Archivage impossible");
    // A failure is told in the feedback line, which the dialog would hide.
    setConfirmingArchive(false);
  };

  return (
    <div className="cv-page">
      <PageHeader
        title={project.name}
        backTo="/projects"
        backLabel="Chantiers"
        meta={`${projectStatusLabel(project.status, archived)} · ${latest ? `Dernier CR n°${latest.number}` : "Aucune réunion"}`}
        description={headerDescription(ownerText, latest)}
        actions={
          <div className="cv-project-detail-header__aside">
            <div className="cv-inline-actions">
              {archived ? <ProjectStatusBadge status={project.status} archived /> : null}
              {editable ? (
                <Link className="cv-btn cv-btn--secondary cv-btn--sm" to={`${base}/edit`}>
                  Modifier
                </Link>
              ) : null}
            </div>
            {picture ? <img className="cv-project-detail-header__thumb" src={picture} alt={`Photo du chantier ${project.name}`} loading="lazy" /> : null}
          </div>
        }
      />
      <FailureFeedback message={feedback} onDismiss={() => setFeedback(null)} />
      <section className="cv-card cv-project-hero" aria-label="Chantier">
        <p className="cv-project-hero__address">{projectAddressLine(project) || "Adresse non renseignée"}</p>
        {project.reference ? <p className="cv-project-hero__ref">{`Réf. ${project.reference}`}</p> : null}
        <ProjectStatusPicker projectId={project.id} status={project.status} archived={archived} onUpdated={(status) => onProjectChanged({ ...project, status })} />
      </section>
      {editable ? (
        <ProjectSection title="Actions rapides">
          <div className="cv-action-tiles">
            <div className="cv-action-tiles__row">
              <ActionTile to={`${base}/meetings/new`} label="Créer un nouveau CR" detail="Nouvelle réunion et report du précédent" featured />
              {latest ? (
                <ActionTile to={`${base}/meetings/${latest.id}`} label="Dernier CR actif" detail={`CR n°${latest.number} — ${latest.meetingDate || "date non renseignée"}`} />
              ) : (
                <ActionTile to={`${base}/meetings/new`} label="Premier CR" detail="Aucune réunion pour l'instant" />
              )}
              <ActionTile to={`${base}/lots`} label="Gestion des lots" detail={countedWords(counts.lotsWithCompany, "lot affecté", counts.lotsWithCompany !== 1)} />
              <ActionTile to={`${base}/opr`} label="OPR / Réception" detail={`${countedWords(counts.oprSessions, "session", counts.oprSessions !== 1)} OPR`} />
            </div>
          </div>
        </ProjectSection>
      ) : null}
      <ProjectSection title="Synthèse">
        <div className="cv-metrics cv-metrics--dashboard">
          <Link className="cv-metric cv-metric--link" to={`${base}/meetings`}>
            <span className="cv-metric__value">{meetings.length}</span>
            <span className="cv-metric__label">Réunions</span>
          </Link>
          <Link className="cv-metric cv-metric--link" to={`${base}/opr`}>
            <span className="cv-metric__value">{counts.oprSessions}</span>
            <span className="cv-metric__label">Sessions OPR</span>
          </Link>
          <div className={counts.criticalObservations > 0 ? "cv-metric cv-metric--warn" : "cv-metric"} title="Observations ouvertes sur ce chantier">
            <span className="cv-metric__value">{counts.openObservations}</span>
            <span className="cv-metric__label">Observations ouvertes</span>
          </div>
          <div className={counts.criticalObservations > 0 ? "cv-metric cv-metric--danger" : "cv-metric"} title="Urgences et bloquants actifs">
            <span className="cv-metric__value">{counts.criticalObservations}</span>
            <span className="cv-metric__label">Urgences / bloquants</span>
          </div>
        </div>
        <p className="cv-hint">
          Les nouvelles observations se font depuis la fiche du compte rendu. PDF, partage et e-mail seront disponibles depuis la fiche réunion (phases ultérieures).
        </p>
      </ProjectSection>
      <ProjectSection
        title="Réunions récentes"
        action={
          meetings.length > 0 ? (
            <Link className="cv-link" to={`${base}/meetings`}>
              Tout voir
            </Link>
          ) : null
        }
      >
        {meetings.length === 0 ? (
          <EmptyState
            title="Aucune réunion"
            description="Créez la première réunion pour ce chantier."
            actionLabel={editable ? "Créer un CR" : undefined}
            actionTo={editable ? `${base}/meetings/new` : undefined}
          />
        ) : (
          <div className="cv-list">
            {meetings.slice(0, RECENT_MEETINGS).map((meeting) => (
              <Link key={meeting.id} className="cv-list-row" to={`${base}/meetings/${meeting.id}`}>
                <span className="cv-list-row__avatar">{`#${meeting.number}`}</span>
                <span className="cv-list-row__body">
                  <strong>{meeting.title?.trim() || `Réunion n°${meeting.number}`}</strong>
                  <div className="cv-list-row__muted">{meeting.meetingDate || "Date non renseignée"}</div>
                </span>
              </Link>
            ))}
          </div>
        )}
      </ProjectSection>
      {archived ? <ArchivedProjectInfo project={project} ownerText={ownerText} /> : null}
      {editable ? (
        <footer className="cv-page-footer cv-page-footer--stacked">
          <p className="cv-hint">
            Pour retirer ce chantier des actifs sans effacer les données, archivez-le. Vous pourrez le rouvrir depuis la liste des chantiers archivés.
          </p>
          <button type="button" className="cv-btn cv-btn--secondary" onClick={() => setConfirmingArchive(true)}>
            Archiver le chantier
          </button>
        </footer>
      ) : null}
      <ConfirmDialog
        open={confirmingArchive}
        title="Archiver le chantier"
        message="Le chantier sera déplacé dans les archives."
        confirmLabel="Archiver"
        destructive
        busy={archiving}
        onConfirm={() => void archive()}
        onCancel={() => setConfirmingArchive(false)}
      />
    </div>
  );
}

function ProjectSection({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="cv-section" aria-label={title}>
      <div className="cv-section__head">
        <h2 className="cv-section__title">{title}</h2>
        {action}
      </div>
      {children}
    </section>
  );
}

function ActionTile({ to, label, detail, featured = false }: { to: string; label: string; detail: string; featured?: boolean }) {
  return (
    <Link className={featured ? "cv-action-tile cv-action-tile--featured" : "cv-action-tile"} to={to}>
      <span className="cv-action-tile__label">{label}</span>
      <span className="cv-action-tile__detail">{detail}</span>
    </Link>
  );
}

function ArchivedProjectInfo({ project, ownerText }: { project: Project; ownerText: string }) {
  return (
    <section className="cv-card" aria-label="Informations chantier">
      <h2>Informations chantier</h2>
      <p>{`Adresse : ${project.address || "Non renseignée"}`}</p>
      <p>{`Code postal : ${project.postalCode || "Non renseigné"}`}</p>
      <p>{`Ville : ${project.city || "Non renseignée"}`}</p>
      <p>{`Maître d'ouvrage : ${ownerText || "Non renseigné"}`}</p>
      {project.description ? <p>{project.description}</p> : null}
      <p className="cv-hint">Chantier archivé : modification impossible. Restaurez-le depuis la liste des chantiers archivés.</p>
    </section>
  );
}
