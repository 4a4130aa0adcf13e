import { useEffect, useState } from "react";
import { Link, useParams } from "react-router";

import { meetingsRepository, type Meeting } from "../../data/repositories/meetingsRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";

/** The meetings of a project, at projects/:projectId/meetings, latest first. */
export function MeetingsPage() {
  const { projectId = "" } = useParams();
  const [loading, setLoading] = useState(true);
  const [projectName, setProjectName] = useState("");
  const [meetings, setMeetings] = useState<Meeting[]>([]);

  useEffect(() => {
    let current = true;
    setLoading(true);
    Promise.all([projectsRepository.findById(projectId), meetingsRepository.findByProjectId(projectId)])
      .then(([project, list]) => {
        if (!current) return;
        setProjectName(project?.name ?? "");
        setMeetings(list);
      })
      .catch(() => undefined)
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [projectId]);

  if (loading) return <LoadingState label="Chargement des réunions…" />;
  const newPath = `/projects/${projectId}/meetings/new`;
  return (
    <div className="cv-page">
      <PageHeader
        title="Réunions"
        description={projectName ? `Chantier : ${projectName}` : undefined}
        backTo={`/projects/${projectId}`}
        backLabel="Chantier"
        actions={
          <Link className="cv-btn cv-btn--primary" to={newPath}>
            Nouvelle réunion
          </Link>
        }
      />
      {meetings.length === 0 ? (
        <EmptyState title="Aucune réunion" description="Créez la première réunion pour ce chantier." actionLabel="Nouvelle réunion" actionTo={newPath} />
      ) : (
        <section className="cv-card cv-list" aria-label="Réunions du chantier">
          {meetings.map((meeting) => (
            <Link key={meeting.id} className="cv-list-row" to={`/projects/${projectId}/meetings/${meeting.id}`}>
              <span className="cv-badge">{`#${meeting.number}`}</span>
              <span className="cv-list-row__body">
                <strong>{meeting.title?.trim() || `Réunion n°${meeting.number}`}</strong>
                <div className="cv-list-row__muted">{meeting.meetingDate || "Date non renseignée"}</div>
              </span>
            </Link>
          ))}
        </section>
      )}
    </div>
  );
}
