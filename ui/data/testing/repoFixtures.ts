// Small builders of business rows for repository tests, through the
// repositories themselves.

import { companiesRepository, type CompanyInput } from "../repositories/companiesRepository";
import { meetingsRepository } from "../repositories/meetingsRepository";
import { observationsRepository, type ObservationInput } from "../repositories/observationsRepository";
import { projectsRepository, type ProjectInput } from "../repositories/projectsRepository";

export function projectInput(over: Partial<ProjectInput> = {}): ProjectInput {
  return {
    name: "Groupe scolaire",
    reference: null,
    address: null,
    postalCode: null,
    city: null,
    clientName: null,
    clientEmail: null,
    clientPhone: null,
    projectOwner: null,
    projectManager: null,
    description: null,
    coverPhotoUri: null,
    status: "active",
    ...over,
  };
}

export const makeProject = (over: Partial<ProjectInput> = {}) => projectsRepository.create(projectInput(over));

export function companyInput(name: string, over: Partial<CompanyInput> = {}): CompanyInput {
  return {
    projectId: null,
    name,
    trade: null,
    contactName: null,
    email: null,
    phone: null,
    address: null,
    postalCode: null,
    city: null,
    notes: null,
    isActive: true,
    ...over,
  };
}

export const makeCompany = (name: string, projectId: string | null, over: Partial<CompanyInput> = {}) => companiesRepository.create(companyInput(name, { projectId, ...over }));

export const makeMeeting = (projectId: string, number: number, meetingDate: string) => meetingsRepository.create({ projectId, number, meetingDate, status: "draft" });

export const makeObservation = (projectId: string, meetingId: string | null, over: Partial<ObservationInput> = {}) =>
  observationsRepository.create({ projectId, meetingId, rawText: "Observation", status: "todo", priority: "normal", isIncludedInReport: true, ...over });
