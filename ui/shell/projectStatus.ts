// The words and tones of a project's status, shared by every page that shows one.

import type { ProjectStatus } from "../data/repositories/projectsRepository";

export const PROJECT_STATUS_LABELS: Record<ProjectStatus, string> = {
  active: "Actif",
  paused: "En pause",
  completed: "Terminé",
  archived: "Archivé",
};

export interface ProjectStatusOption {
  value: ProjectStatus;
  label: string;
}

/** The statuses a user can pick, in display order; "archived" is set by archiving, never picked. */
export const PROJECT_STATUS_OPTIONS: readonly ProjectStatusOption[] = (["active", "paused", "completed"] as const).map((value) => ({
  value,
  label: PROJECT_STATUS_LABELS[value],
}));

export type ProjectStatusTone = "ok" | "warn" | "muted";

function isKnownStatus(status: string): status is ProjectStatus {
  return Object.hasOwn(PROJECT_STATUS_LABELS, status);
}

/** "Archivé" for an archived project, else the status's label; "Actif" for a status this version does not know. */
export function projectStatusLabel(status: string, archived: boolean): string {
  if (archived) return PROJECT_STATUS_LABELS.archived;
  return isKnownStatus(status) ? PROJECT_STATUS_LABELS[status] : PROJECT_STATUS_LABELS.active;
}

/** muted when archived, ok when active, warn for every other status (unknown ones included). */
export function projectStatusTone(status: string, archived: boolean): ProjectStatusTone {
  if (archived || status === "archived") return "muted";
  return status === "active" ? "ok" : "warn";
}
