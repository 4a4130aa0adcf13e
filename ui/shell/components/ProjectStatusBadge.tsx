import { projectStatusLabel, projectStatusTone } from "../projectStatus";

export interface ProjectStatusBadgeProps {
  status: string;
  archived?: boolean;
}

/** A project's status as a coloured pill. */
export function ProjectStatusBadge({ status, archived = false }: ProjectStatusBadgeProps) {
  return (
    <span className={`cv-status-badge cv-status-badge--${projectStatusTone(status, archived)}`}>
      {projectStatusLabel(status, archived)}
    </span>
  );
}
