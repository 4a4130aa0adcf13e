// The company pages and the lots page of a project on their routes inside
// the frame, for the end-to-end suite to walk the companies road until the
// program's router shows them. Any other route shows its path.
import { Route, Routes, useLocation } from "react-router";

import { bindAccountDb } from "../../../ui/data/account/accountDb";
import { projectsRepository } from "../../../ui/data/repositories/projectsRepository";
import { projectInput } from "../../../ui/data/testing/repoFixtures";
import { CompaniesPage } from "../../../ui/pages/companies/CompaniesPage";
import { CompanyDetailPage } from "../../../ui/pages/companies/CompanyDetailPage";
import { CompanyNewPage } from "../../../ui/pages/companies/CompanyNewPage";
import { ProjectDetailPage } from "../../../ui/pages/projects/ProjectDetailPage";
import { ProjectsPage } from "../../../ui/pages/projects/ProjectsPage";
import { ProjectLotsPage } from "../../../ui/pages/projects/ProjectLotsPage";
import { Frame } from "./frame";

/** The account whose folder the road writes in: accounts/ucompanies. */
export const COMPANIES_ACCOUNT = "companies";

/** Binds the road's account and gives it one project, "Résidence Les Tilleuls", when it has none. */
export async function startCompaniesRoad(): Promise<void> {
  await bindAccountDb(COMPANIES_ACCOUNT);
  if ((await projectsRepository.findAll()).length > 0) return;
  await projectsRepository.create(projectInput({ name: "Résidence Les Tilleuls", city: "Lyon" }));
}

function OtherRoute() {
  return <p className="cv-hint">{`Page ${useLocation().pathname}`}</p>;
}

export function CompaniesRoad() {
  return (
    <Frame>
      <Routes>
        <Route path="/companies" element={<CompaniesPage />} />
        <Route path="/companies/new" element={<CompanyNewPage />} />
        <Route path="/companies/:companyId" element={<CompanyDetailPage />} />
        <Route path="/projects" element={<ProjectsPage />} />
        <Route path="/projects/:projectId" element={<ProjectDetailPage />} />
        <Route path="/projects/:projectId/lots" element={<ProjectLotsPage />} />
        <Route path="*" element={<OtherRoute />} />
      </Routes>
    </Frame>
  );
}
