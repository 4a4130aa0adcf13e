// The project owner ("maître d'ouvrage", MOA) as the project forms hold it,
// and its texts on the project's own fields.

import type { Company } from "../../data/repositories/companiesRepository";
import type { Project } from "../../data/repositories/projectsRepository";

/** The owner a form holds: a company (its id), or, with an empty id, the name rebuilt from the project. */
export interface ProjectOwnerChoice {
  id: string;
  name: string;
  contactName: string | null;
  address: string | null;
  postalCode: string | null;
  city: string | null;
  email: string | null;
  phone: string | null;
}

export function ownerFromCompany(company: Company): ProjectOwnerChoice {
  const { id, name, contactName, address, postalCode, city, email, phone } = company;
  return { id, name, contactName: contactName ?? null, address: address ?? null, postalCode: postalCode ?? null, city: city ?? null, email: email ?? null, phone: phone ?? null };
}

type OwnerFields = Pick<Project, "clientName" | "projectOwner">;

/** The trimmed client name, else the trimmed project owner, else "". */
export function projectOwnerText(project: OwnerFields): string {
  return project.clientName?.trim() || project.projectOwner?.trim() || "";
}

/** The owner of a stored project (empty id), or null when it names none. */
export function ownerFromProject(project: OwnerFields & Pick<Project, "clientEmail" | "clientPhone">): ProjectOwnerChoice | null {
  const name = projectOwnerText(project);
  if (name === "") return null;
  return { id: "", name, contactName: null, address: null, postalCode: null, city: null, email: project.clientEmail, phone: project.clientPhone };
}

/** Contact name, e-mail and phone, the empty ones left out, joined by " · "; else "Coordonnées non renseignées". */
export function ownerContactHint(owner: Pick<ProjectOwnerChoice, "contactName" | "email" | "phone">): string {
  const parts = [owner.contactName, owner.email, owner.phone].filter((part): part is string => !!part && part.trim() !== "");
  return parts.length > 0 ? parts.join(" · ") : "Coordonnées non renseignées";
}

/** The project's four owner fields for an owner, all null without one. */
export function projectOwnerFields(owner: ProjectOwnerChoice | null): Pick<Project, "clientName" | "projectOwner" | "clientEmail" | "clientPhone"> {
  return {
    clientName: owner?.name ?? null,
    projectOwner: owner?.name ?? null,
    clientEmail: owner?.email ?? null,
    clientPhone: owner?.phone ?? null,
  };
}
