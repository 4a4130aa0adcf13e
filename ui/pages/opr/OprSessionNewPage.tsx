import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";

import { projectsRepository } from "../../data/repositories/projectsRepository";
import { FormError } from "../../meetings/FormError";
import { isoFromLocalDateTime } from "../../opr/oprDates";
import { createOprSession } from "../../opr/sessionService";
import { useOprAction } from "../../opr/useOprAction";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { useSync } from "../../sync/SyncProvider";
import { failureText } from "../projects/failureText";

/** The creation of an inspection session, at projects/:projectId/opr/new; opens the new session's page. */
export function OprSessionNewPage() {
  const { projectId = "" } = useParams();
  const navigate = useNavigate();
  const sync = useSync();
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [projectName, setProjectName] = useState("");
  const [title, setTitle] = useState("");
  const [scheduledAt, setScheduledAt] = useState("");
  const [scope, setScope] = useState("");
  const [notes, setNotes] = useState("");
  const action = useOprAction();

  useEffect(() => {
    let current = true;
    setLoading(true);
    projectsRepository
      .findById(projectId)
      .then((project) => {
        if (!current) return;
        setProjectName(project?.name ?? "");
        if (!project) setLoadError("Chantier introuvable.");
      })
      .catch((failure) => current && setLoadError(failureText(failure, "Chargement impossible.")))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [projectId]);

  const create = async () => {
    if (!projectId) return;
    setLoadError(null);
    await action.run(async () => {
      const session = await createOprSession({ projectId, title, scheduledAt: isoFromLocalDateTime(scheduledAt), inspectionScope: scope, notes });
      await sync.refresh();
      navigate(`/projects/${projectId}/opr/${session.id}`);
    }, "Création impossible.");
  };

  if (loading) return <LoadingState label="Préparation de l’OPR…" />;
  return (
    <div className="cv-page">
      <PageHeader
        title="Nouvelle session OPR"
        description={projectName ? `Chantier : ${projectName}` : undefined}
        backTo={projectId ? `/projects/${projectId}/opr` : "/projects"}
        backLabel="OPR"
      />
      <form
        className="cv-card cv-form"
        aria-labelledby="opr-new-title"
        onSubmit={(event) => {
          event.preventDefault();
          void create();
        }}
      >
        <h2 id="opr-new-title">Préparation de la visite</h2>
        <label className="cv-field">
          Titre
          <input placeholder="OPR générale, bâtiment A…" value={title} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <label className="cv-field">
          Date planifiée
          <input type="datetime-local" value={scheduledAt} onChange={(event) => setScheduledAt(event.target.value)} />
        </label>
        <label className="cv-field">
          Périmètre d’inspection
          <textarea rows={4} placeholder="Zones, lots et ouvrages concernés" value={scope} onChange={(event) => setScope(event.target.value)} />
        </label>
        <label className="cv-field">
          Notes de préparation
          <textarea rows={3} value={notes} onChange={(event) => setNotes(event.target.value)} />
        </label>
        <FormError message={action.error ?? loadError} />
        <div className="cv-form-actions">
          <button type="submit" className="cv-btn cv-btn--primary" disabled={action.busy}>
            {action.busy ? "Création…" : "Créer la session OPR"}
          </button>
        </div>
      </form>
    </div>
  );
}
