// The project pages on their routes inside the frame, for the end-to-end
// suite to walk the project road until the program's router shows them. Any
// other route shows its path.
import { Route, Routes, useLocation } from "react-router";

import { bindAccountDb } from "../../../ui/data/account/accountDb";
import { ArchivedProjectsPage } from "../../../ui/pages/projects/ArchivedProjectsPage";
import { ProjectDetailPage } from "../../../ui/pages/projects/ProjectDetailPage";
import { ProjectEditPage } from "../../../ui/pages/projects/ProjectEditPage";
import { ProjectNewPage } from "../../../ui/pages/projects/ProjectNewPage";
import { ProjectsPage } from "../../../ui/pages/projects/ProjectsPage";
import { Frame } from "./frame";

/** The account whose folder the road writes in: accounts/uprojects. */
export const PROJECTS_ACCOUNT = "projects";

export function startProjectsRoad(): Promise<void> {
  return bindAccountDb(PROJECTS_ACCOUNT);
}

function OtherRoute() {
  return <p className="cv-hint">{`Page ${useLocation().pathname}`}</p>;
}

export function ProjectsRoad() {
  return (
    <Frame>
      <Routes>
        <Route path="/projects" element={<ProjectsPage />} />
        <Route path="/projects/new" element={<ProjectNewPage />} />
        <Route path="/projects/archived" element={<ArchivedProjectsPage />} />
        <Route path="/projects/:projectId" element={<ProjectDetailPage />} />
        <Route path="/projects/:projectId/edit" element={<ProjectEditPage />} />
        <Route path="*" element={<OtherRoute />} />
      </Routes>
    </Frame>
  );
}
