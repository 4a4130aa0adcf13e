// The route table: one line per page. Pages of later features join here.

import { CompaniesPage } from "./pages/companies/CompaniesPage";
import { CompanyNewPage } from "./pages/companies/CompanyNewPage";
import { HomePage } from "./pages/home/HomePage";
import { MeetingNewPage } from "./pages/meetings/MeetingNewPage";
import { MeetingsPage } from "./pages/meetings/MeetingsPage";
import { ArchivedProjectsPage } from "./pages/projects/ArchivedProjectsPage";
import { ProjectNewPage } from "./pages/projects/ProjectNewPage";
import { ProjectsPage } from "./pages/projects/ProjectsPage";
import { createAppRouter, indexPage, mainPage, pageOnRender } from "./shell/frame/pageRoutes";

export const appRouter = createAppRouter([
  indexPage(HomePage),
  mainPage("projects", ProjectsPage),
  mainPage("projects/new", ProjectNewPage),
  mainPage("projects/archived", ArchivedProjectsPage),
  pageOnRender("projects/:projectId", () => import("./pages/projects/ProjectDetailPage"), (m) => m.ProjectDetailPage),
  pageOnRender("projects/:projectId/lots", () => import("./pages/projects/ProjectLotsPage"), (m) => m.ProjectLotsPage),
  pageOnRender("projects/:projectId/edit", () => import("./pages/projects/ProjectEditPage"), (m) => m.ProjectEditPage),
  mainPage("projects/:projectId/meetings", MeetingsPage),
  mainPage("projects/:projectId/meetings/new", MeetingNewPage),
  pageOnRender("projects/:projectId/meetings/:meetingId", () => import("./pages/meetings/MeetingDetailPage"), (m) => m.MeetingDetailPage),
  mainPage("companies", CompaniesPage),
  mainPage("companies/new", CompanyNewPage),
  pageOnRender("companies/:companyId", () => import("./pages/companies/CompanyDetailPage"), (m) => m.CompanyDetailPage),
]);
