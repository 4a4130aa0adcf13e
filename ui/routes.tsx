// The route table: one line per page. Every page is a module of its own,
// fetched the first time it shows, so that the first screen (the sign-in
// form) is drawn by the smallest entry module. Pages of later features join
// here.

import { createAppRouter, indexPageOnRender, pageOnRender, redirectRoute } from "./shell/frame/pageRoutes";

export const appRouter = createAppRouter([
  indexPageOnRender(() => import("./pages/home/HomePage"), (m) => m.HomePage),
  pageOnRender("projects", () => import("./pages/projects/ProjectsPage"), (m) => m.ProjectsPage),
  pageOnRender("projects/new", () => import("./pages/projects/ProjectNewPage"), (m) => m.ProjectNewPage),
  pageOnRender("projects/archived", () => import("./pages/projects/ArchivedProjectsPage"), (m) => m.ArchivedProjectsPage),
  pageOnRender("projects/:projectId", () => import("./pages/projects/ProjectDetailPage"), (m) => m.ProjectDetailPage),
  pageOnRender("projects/:projectId/lots", () => import("./pages/projects/ProjectLotsPage"), (m) => m.ProjectLotsPage),
  pageOnRender("projects/:projectId/edit", () => import("./pages/projects/ProjectEditPage"), (m) => m.ProjectEditPage),
  pageOnRender("projects/:projectId/meetings", () => import("./pages/meetings/MeetingsPage"), (m) => m.MeetingsPage),
  pageOnRender("projects/:projectId/meetings/new", () => import("./pages/meetings/MeetingNewPage"), (m) => m.MeetingNewPage),
  pageOnRender("projects/:projectId/meetings/:meetingId", () => import("./pages/meetings/MeetingDetailPage"), (m) => m.MeetingDetailPage),
  pageOnRender("projects/:projectId/opr", () => import("./pages/opr/OprSessionsPage"), (m) => m.OprSessionsPage),
  pageOnRender("projects/:projectId/opr/new", () => import("./pages/opr/OprSessionNewPage"), (m) => m.OprSessionNewPage),
  pageOnRender("projects/:projectId/opr/:sessionId", () => import("./pages/opr/OprSessionDetailPage"), (m) => m.OprSessionDetailPage),
  pageOnRender("companies", () => import("./pages/companies/CompaniesPage"), (m) => m.CompaniesPage),
  pageOnRender("companies/new", () => import("./pages/companies/CompanyNewPage"), (m) => m.CompanyNewPage),
  pageOnRender("companies/:companyId", () => import("./pages/companies/CompanyDetailPage"), (m) => m.CompanyDetailPage),
  pageOnRender("settings", () => import("./pages/settings/SettingsPage"), (m) => m.SettingsPage),
  pageOnRender("settings/account-deletion", () => import("./pages/settings/AccountDeletionPage"), (m) => m.AccountDeletionPage),
  pageOnRender("diagnostic", () => import("./pages/settings/DiagnosticPage"), (m) => m.DiagnosticPage),
  pageOnRender("medias", () => import("./pages/medias/MediasPage"), (m) => m.MediasPage),
  redirectRoute("observations", "/medias"),
]);
