import { useId, useState } from "react";
import { Link } from "react-router";

import { projectsRepository, type Project } from "../../data/repositories/projectsRepository";
import { useProjects } from "../../data/repositories/useProjects";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { ProjectStatusBadge } from "../../shell/components/ProjectStatusBadge";
import { SearchField } from "../../shell/components/SearchField";
import { runShowingFailure } from "./failureText";
import { FailureFeedback } from "./FailureFeedback";
import { countedWords } from "./plural";
import { filterProjects, PROJECT_STATUS_FILTERS, type ProjectStatusFilter } from "./projectFilter";
import { projectOwnerText } from "./projectOwner";
import { useProjectCovers } from "./useProjectCovers";

/** The active projects as cards, with search, status filter and archiving. */
export function ProjectsPage() {
  const { items, isLoading, error, reload } = useProjects();
  const covers = useProjectCovers(items);
  const [search, setSearch] = useState("");
  const [statusFilter, setStatusFilter] = useState<ProjectStatusFilter>("all");
  const [archivingId, setArchivingId] = useState<string | null>(null);
  const [confirmingId, setConfirmingId] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [feedback, setFeedback] = useState<string | null>(null);

  if (isLoading) return <LoadingState label="Chargement des chantiers…" />;

  const retry = async () => {
    setRefreshing(true);
    try {
      await reload();
    } finally {
      setRefreshing(false);
    }
  };

  const archive = async (projectId: string) => {
    setFeedback(null);
    const archiveAndReload = async () => {
      await projectsRepository.softDelete(projectId);
      await reload();
    };
    await runShowingFailure((busy) => setArchivingId(busy ? projectId : null), archiveAndReload, setFeedback, "Archivage impossible");
    setConfirmingId(null);
  };

  const shown = filterProjects(items, search, statusFilter);
  return (
    <div className="cv-page">
      <PageHeader
        title="Chantiers"
        meta={countedWords(items.length, "chantier actif")}
        description="Accès rapide à vos chantiers et à l’archivage."
        actions={
          <Link className="cv-btn cv-btn--primary" to="/projects/new">
            Nouveau chantier
          </Link>
        }
      />
      <FailureFeedback message={feedback} onDismiss={() => setFeedback(null)} />
      {error ? (
        <div className="cv-card cv-card--warn">
          <p>{error}</p>
          <button type="button" className="cv-btn cv-btn--secondary" disabled={refreshing} onClick={() => void retry()}>
            {refreshing ? "…" : "Réessayer"}
          </button>
        </div>
      ) : null}
      {items.length > 0 ? (
        <div className="cv-toolbar">
          <SearchField value={search} onChange={setSearch} placeholder="Nom, ville, client, référence…" />
          <select className="cv-select" aria-label="Filtrer par statut" value={statusFilter} onChange={(event) => setStatusFilter(event.target.value as ProjectStatusFilter)}>
            {PROJECT_STATUS_FILTERS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </div>
      ) : null}
      {items.length === 0 && !error ? (
        <EmptyState title="Aucun chantier" description="Créez votre premier chantier ou synchronisez depuis le mobile." actionLabel="Nouveau chantier" actionTo="/projects/new" />
      ) : null}
      {shown.length > 0 ? (
        <div className="cv-project-grid">
          {shown.map((project) => (
            <ProjectCard key={project.id} project={project} cover={covers.get(project.id) ?? null} archiving={archivingId === project.id} onArchive={() => setConfirmingId(project.id)} />
          ))}
        </div>
      ) : null}
      {items.length > 0 && shown.length === 0 ? <EmptyState title="Aucun résultat" description="Modifiez la recherche ou le filtre." /> : null}
      <footer className="cv-page-footer">
        <Link className="cv-btn cv-btn--secondary" to="/projects/archived">
          Chantiers archivés
        </Link>
      </footer>
      <ConfirmDialog
        open={confirmingId !== null}
        title="Archiver le chantier"
        message="Le chantier sera déplacé dans les archives."
        confirmLabel="Archiver"
        destructive
        busy={archivingId !== null}
        onConfirm={() => confirmingId && void archive(confirmingId)}
        onCancel={() => setConfirmingId(null)}
      />
    </div>
  );
}

interface ProjectCardProps {
  project: Project;
  cover: string | null;
  archiving: boolean;
  onArchive(): void;
}

function ProjectCard({ project, cover, archiving, onArchive }: ProjectCardProps) {
  const titleId = useId();
  return (
    <article className="cv-project-card" aria-labelledby={titleId}>
      {cover ? (
        <img className="cv-project-card__cover" src={cover} alt={`Photo du chantier ${project.name}`} loading="lazy" />
      ) : (
        <div className="cv-project-card__cover cv-project-card__cover--empty">Aucune photo</div>
      )}
      <div className="cv-project-card__head">
        <Link id={titleId} className="cv-project-card__title" to={`/projects/${project.id}`}>
          {project.name}
        </Link>
        <ProjectStatusBadge status={project.status} />
      </div>
      <p className="cv-project-card__line">{project.city || "Ville non renseignée"}</p>
      <p className="cv-project-card__line">{project.address || "Adresse non renseignée"}</p>
      <div className="cv-project-card__meta">{`MOA : ${projectOwnerText(project) || "—"}`}</div>
      <div className="cv-project-card__actions">
        <Link className="cv-btn cv-btn--secondary cv-btn--sm" to={`/projects/${project.id}`}>
          Ouvrir
        </Link>
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={archiving} onClick={onArchive}>
          Archiver
        </button>
      </div>
    </article>
  );
}
