// The meeting list, the new meeting and the meeting page on their routes
// inside the frame, on a fresh account holding one project with a mason on
// lot 02 and a roofer on lot 05 and no meeting yet, for the end-to-end and
// smoke suites to walk the observations road until the program's router
// shows these pages.
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useParams } from "react-router";

import { bindAccountDb } from "../../../ui/data/account/accountDb";
import { lotsRepository } from "../../../ui/data/repositories/lotsRepository";
import { makeCompany, makeProject } from "../../../ui/data/testing/repoFixtures";
import { MeetingDetailPage } from "../../../ui/pages/meetings/MeetingDetailPage";
import { MeetingNewPage } from "../../../ui/pages/meetings/MeetingNewPage";
import { MeetingsPage } from "../../../ui/pages/meetings/MeetingsPage";
import { Frame } from "./frame";

function ProjectStandIn() {
  return <h2>{`Chantier ${useParams().projectId} (galerie)`}</h2>;
}

/** Seeds the account; gives the path of the project's meeting list. */
async function seedProject(): Promise<string> {
  await bindAccountDb("observations");
  const project = await makeProject({ name: "Résidence Les Tilleuls", city: "Villeurbanne" });
  const mason = await makeCompany("Maçonnerie Dupont", project.id);
  const roofer = await makeCompany("Couverture Leroy", project.id);
  await lotsRepository.create({ projectId: project.id, companyId: mason.id, number: "02", name: "Gros œuvre", displayOrder: 0 });
  await lotsRepository.create({ projectId: project.id, companyId: roofer.id, number: "05", name: "Couverture", displayOrder: 1 });
  return `/projects/${project.id}/meetings`;
}

export async function observationsRoad(): Promise<ReactNode> {
  const path = await seedProject();
  return (
    <MemoryRouter initialEntries={[path]}>
      <Frame>
        <Routes>
          <Route path="/projects/:projectId/meetings" element={<MeetingsPage />} />
          <Route path="/projects/:projectId/meetings/new" element={<MeetingNewPage />} />
          <Route path="/projects/:projectId/meetings/:meetingId" element={<MeetingDetailPage />} />
          <Route path="/projects/:projectId" element={<ProjectStandIn />} />
        </Routes>
      </Frame>
    </MemoryRouter>
  );
}
