import { useCallback, useEffect, useState } from "react";
import { Link, useParams } from "react-router";

import type { OprSession } from "../../data/repositories/opr/oprRecords";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { frenchDateTime } from "../../opr/oprDates";
import { OPR_SESSION_STATUS_LABELS } from "../../opr/oprLabels";
import { listOprSessions } from "../../opr/sessionService";
import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { failureText } from "../projects/failureText";

/** The inspection sessions of a project, at projects/:projectId/opr, newest first. */
export function OprSessionsPage() {
  const { projectId = "" } = useParams();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [projectName, setProjectName] = useState("");
  const [sessions, setSessions] = useState<OprSession[]>([]);

  const load = useCallback(async () => {
    if (!projectId) return;
    setLoading(true);
    setError(null);
    try {
      const [project, list] = await Promise.all([projectsRepository.findById(projectId), listOprSessions(projectId)]);
      setProjectName(project?.name ?? "");
      setSessions(list);
    } catch (failure) {
      setError(failureText(failure, "Chargement OPR impossible."));
    } finally {
      setLoading(false);
    }
  }, [projectId]);
  useEffect(() => {
    void load();
  }, [load]);

  if (loading) return <LoadingState label="Chargement des OPR…" />;
  const newPath = `/projects/${projectId}/opr/new`;
  return (
    <div className="cv-page">
      <PageHeader
        title="Opérations préalables à la réception"
        description={projectName ? `Chantier : ${projectName}` : undefined}
        backTo={`/projects/${projectId}`}
        backLabel="Chantier"
        actions={
          <Link className="cv-btn cv-btn--primary" to={newPath}>
            Nouvelle OPR
          </Link>
        }
      />
      {error ? (
        <div className="cv-card cv-card--warn" role="alert">
          <p>{error}</p>
          <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => void load()}>
            Réessayer
          </button>
        </div>
      ) : sessions.length === 0 ? (
        <EmptyState title="Aucune session OPR" description="Préparez la première visite préalable à la réception." actionLabel="Nouvelle OPR" actionTo={newPath} />
      ) : (
        <section className="cv-card cv-list" aria-label="Sessions OPR">
          {sessions.map((session) => (
            <Link key={session.id} className="cv-list-row" to={`/projects/${projectId}/opr/${session.id}`}>
              <span className="cv-badge">{`#${session.sequence}`}</span>
              <span className="cv-list-row__body">
                <strong>{session.title || `OPR n°${session.sequence}`}</strong>
                <div>{`${session.reference} · ${OPR_SESSION_STATUS_LABELS[session.status]}`}</div>
                <div className="cv-list-row__muted">{session.scheduledAt ? frenchDateTime(session.scheduledAt) : "Date non planifiée"}</div>
              </span>
            </Link>
          ))}
        </section>
      )}
    </div>
  );
}
