import { useId, useState } from "react";

import { projectsRepository, type ProjectStatus } from "../../data/repositories/projectsRepository";
import { ProjectStatusBadge } from "../../shell/components/ProjectStatusBadge";
import { PROJECT_STATUS_OPTIONS } from "../../shell/projectStatus";
import { PROJECT_GONE, runShowingFailure } from "./failureText";

export interface ProjectStatusPickerProps {
  projectId: string;
  status: string;
  archived?: boolean;
  onUpdated(status: ProjectStatus): void;
}

/** The project's status as chips that change it in one click; only the badge for an archived project. */
export function ProjectStatusPicker({ projectId, status, archived = false, onUpdated }: ProjectStatusPickerProps) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const labelId = useId();
  if (archived) return <ProjectStatusBadge status={status} archived />;

  const change = async (next: ProjectStatus) => {
    if (next === status || saving) return;
    setError(null);
    await runShowingFailure(
      setSaving,
      async () => {
        if ((await projectsRepository.update(projectId, { status: next })) === null) throw new Error(PROJECT_GONE);
        onUpdated(next);
      },
      setError,
      "Changement de statut impossible.",
    );
  };

  return (
    <div className="cv-project-status-picker">
      <p id={labelId} className="cv-project-status-picker__label">
        Statut du chantier
      </p>
      <div className="cv-chips" role="group" aria-labelledby={labelId}>
        {PROJECT_STATUS_OPTIONS.map((option) => (
          <button
            key={option.value}
            type="button"
            className={option.value === status ? "cv-chip cv-chip--active" : "cv-chip"}
            aria-pressed={option.value === status}
            disabled={saving}
            onClick={() => void change(option.value)}
          >
            {option.label}
          </button>
        ))}
      </div>
      {saving ? <p className="cv-hint">Enregistrement…</p> : null}
      {error ? (
        <p className="cv-form__error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
