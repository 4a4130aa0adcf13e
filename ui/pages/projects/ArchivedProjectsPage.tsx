import { useCallback, useEffect, useId, useState } from "react";
import { Link } from "react-router";

import { deleteFilesQuietly } from "../../data/account/accountFiles";
import { projectsRepository, type Project } from "../../data/repositories/projectsRepository";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { runShowingFailure } from "./failureText";
import { FailureFeedback } from "./FailureFeedback";
import { countedWords } from "./plural";

type PendingAction = { projectId: string; mode: "restore" | "delete" };

/**
 * Removes the project for good: its file paths are read first (before any
 * row goes), then its rows; only when they are gone are its files removed,
 * and only those inside the account folder.
 */
async function deleteProjectForGood(projectId: string): Promise<void> {
  const paths = await projectsRepository.findLocalFileUrisForProject(projectId);
  await projectsRepository.hardDelete(projectId);
  await deleteFilesQuietly(paths);
}

/** The archived projects, restored or deleted for good from here. */
export function ArchivedProjectsPage() {
  const [projects, setProjects] = useState<Project[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingAction | null>(null);
  const [feedback, setFeedback] = useState<string | null>(null);

  // The loading state shows until the first load ends; a reload after a change keeps the page and swaps the rows in.
  const load = useCallback(() => {
    setLoadError(null);
    const endFirstLoad = (busy: boolean) => {
      if (!busy) setLoading(false);
    };
    return runShowingFailure(endFirstLoad, async () => setProjects(await projectsRepository.findArchived()), setLoadError, "Erreur de chargement");
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const run = async ({ projectId, mode }: PendingAction) => {
    setFeedback(null);
    const act = async () => {
      if (mode === "restore") await projectsRepository.restore(projectId);
      else await deleteProjectForGood(projectId);
      await load();
    };
    await runShowingFailure((busy) => setBusyId(busy ? projectId : null), act, setFeedback, mode === "restore" ? "Restauration impossible" : "Suppression impossible");
    setPending(null);
  };

  if (loading) return <LoadingState label="Chargement des archives…" />;

  const dialog = (mode: PendingAction["mode"]) => ({
    open: pending?.mode === mode,
    busy: busyId !== null,
    onConfirm: () => pending && void run(pending),
    onCancel: () => setPending(null),
  });
  return (
    <div className="cv-page">
      <PageHeader
        title="Chantiers archivés"
        meta={countedWords(projects.length, "élément")}
        description="Consulter, restaurer ou supprimer définitivement."
        backTo="/projects"
        backLabel="Chantiers actifs"
      />
      <FailureFeedback message={feedback} onDismiss={() => setFeedback(null)} />
      {loadError ? (
        <div className="cv-card cv-card--warn">
          <p>{loadError}</p>
          <button type="button" className="cv-btn cv-btn--secondary" onClick={() => void load()}>
            Réessayer
          </button>
        </div>
      ) : null}
      {projects.length === 0 && !loadError ? <EmptyState title="Aucun chantier archivé" description="Les chantiers archivés apparaîtront ici." /> : null}
      {projects.length > 0 ? (
        <div className="cv-project-grid">
          {projects.map((project) => (
            <ArchivedProjectCard key={project.id} project={project} busy={busyId === project.id} onAction={(mode) => setPending({ projectId: project.id, mode })} />
          ))}
        </div>
      ) : null}
      <ConfirmDialog {...dialog("restore")} title="Restaurer le chantier" message="Le chantier redeviendra actif dans votre liste principale." confirmLabel="Restaurer" />
      <ConfirmDialog {...dialog("delete")} title="Suppression définitive" message="Le chantier et ses fichiers locaux seront supprimés définitivement." confirmLabel="Supprimer" destructive />
    </div>
  );
}

interface ArchivedProjectCardProps {
  project: Project;
  busy: boolean;
  onAction(mode: PendingAction["mode"]): void;
}

function ArchivedProjectCard({ project, busy, onAction }: ArchivedProjectCardProps) {
  const titleId = useId();
  return (
    <article className="cv-project-card" aria-labelledby={titleId}>
      <div className="cv-project-card__head">
        <Link id={titleId} className="cv-project-card__title" to={`/projects/${project.id}`}>
          {project.name}
        </Link>
      </div>
      <p className="cv-project-card__line">{project.city || "Ville non renseignée"}</p>
      <div className="cv-project-card__actions">
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={busy} onClick={() => onAction("restore")}>
          Restaurer
        </button>
        <button type="button" className="cv-btn cv-btn--danger cv-btn--sm" disabled={busy} onClick={() => onAction("delete")}>
          Supprimer
        </button>
      </div>
    </article>
  );
}
