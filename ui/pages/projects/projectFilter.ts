// The search and status filter of the project list.

import type { Project, ProjectStatus } from "../../data/repositories/projectsRepository";

export type ProjectStatusFilter = "all" | Exclude<ProjectStatus, "archived">;

export const PROJECT_STATUS_FILTERS: ReadonlyArray<{ value: ProjectStatusFilter; label: string }> = [
  { value: "all", label: "Tous les statuts" },
  { value: "active", label: "Actifs" },
  { value: "paused", label: "En pause" },
  { value: "completed", label: "Terminés" },
];

type Searchable = Pick<Project, "name" | "city" | "address" | "clientName" | "reference" | "status">;

/**
 * The projects whose status passes the filter and, for a search text that
 * is not blank, whose name, city, address, client name and reference
 * (lower-cased, joined by spaces) hold the trimmed, lower-cased text; in
 * list order.
 */
export function filterProjects<P extends Searchable>(projects: readonly P[], search: string, status: ProjectStatusFilter): P[] {
  const needle = search.trim().toLowerCase();
  return projects.filter((project) => {
    if (status !== "all" && project.status !== status) return false;
    if (needle === "") return true;
    const haystack = [project.name, project.city, project.address, project.clientName, project.reference]
      .filter((part) => part !== null && part !== "")
      .join(" ")
      .toLowerCase();
    return haystack.includes(needle);
  });
}
