// The meeting page in the gallery, on a fresh account: a school project with
// three companies (the owner, the architect, the mason) and its meetings 1 and
// 2, meeting 1 having announced the owner and the mason for the next one;
// meeting 2's first observation has two photos. The page opens on meeting 2;
// the meeting list and the project are stand-ins.
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useParams } from "react-router";

import { bindAccountDb } from "../../../ui/data/account/accountDb";
import { accountAbsolutePath } from "../../../ui/data/account/accountPaths";
import { getFileOps, makeDirectory } from "../../../ui/data/account/fileOps";
import { newId } from "../../../ui/data/db/ids";
import { lotsRepository } from "../../../ui/data/repositories/lotsRepository";
import { meetingAttendeesRepository } from "../../../ui/data/repositories/meetingAttendeesRepository";
import { meetingsRepository } from "../../../ui/data/repositories/meetingsRepository";
import { photosRepository } from "../../../ui/data/repositories/photosRepository";
import { makeCompany, makeObservation, makeProject } from "../../../ui/data/testing/repoFixtures";
import { MeetingDetailPage } from "../../../ui/pages/meetings/MeetingDetailPage";
import { Frame } from "./frame";

/** A 1600 x 1200 JPEG drawn by the web view: a sky, a wall of the given colour and a label. */
async function drawnPhoto(wall: string, label: string): Promise<Uint8Array> {
  const canvas = document.createElement("canvas");
  canvas.width = 1600;
  canvas.height = 1200;
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#8ec5ff";
  context.fillRect(0, 0, 1600, 1200);
  context.fillStyle = wall;
  context.fillRect(200, 400, 1200, 800);
  context.fillStyle = "#111";
  context.font = "bold 120px sans-serif";
  context.fillText(label, 260, 300);
  const blob = await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("no JPEG"))), "image/jpeg", 0.9));
  return new Uint8Array(await blob.arrayBuffer());
}

async function seedObservationPhotos(projectId: string, meetingId: string, observationId: string): Promise<void> {
  const folder = accountAbsolutePath(`photos/observations/${observationId}/`);
  await makeDirectory(folder, { intermediates: true });
  for (const [wall, label] of [["#c0392b", "Préau"], ["#27ae60", "Enduit"]]) {
    const fileName = `${await newId()}.jpg`;
    await getFileOps().writeFile(folder + fileName, await drawnPhoto(wall, label));
    await photosRepository.create({ projectId, meetingId, observationId, localUri: folder + fileName, fileName, isIncludedInReport: true });
  }
}

/** Seeds the account; gives the path of meeting 2. */
async function seedMeetings(): Promise<string> {
  await bindAccountDb("gallery");
  const project = await makeProject({ name: "Groupe scolaire Jean Moulin", address: "12 rue des Écoles", postalCode: "69003", city: "Lyon" });
  const mason = await makeCompany("Maçonnerie Dupont", null, { contactName: "Jean Dupont", email: "jean.dupont@maconnerie-dupont.fr", phone: "04 72 10 20 30" });
  const architect = await makeCompany("Atelier Archipel", null, { trade: "Architecte", email: "contact@archipel.fr" });
  const owner = await makeCompany("Ville de Lyon", null);
  await lotsRepository.create({ projectId: project.id, companyId: owner.id, number: "MOA", name: "Maître d'ouvrage", displayOrder: 0 });
  await lotsRepository.create({ projectId: project.id, companyId: architect.id, number: "MOE", name: "Maîtrise d'œuvre", displayOrder: 1 });
  await lotsRepository.create({ projectId: project.id, companyId: mason.id, number: "02", name: "Gros œuvre", displayOrder: 2 });

  const first = await meetingsRepository.create({ projectId: project.id, number: 1, meetingDate: "2026-03-03", status: "sent" });
  await meetingAttendeesRepository.ensureCompanyAttendanceRows(first.id, [owner, architect, mason]);
  for (const row of await meetingAttendeesRepository.findByMeetingId(first.id)) {
    await meetingAttendeesRepository.updateAttendance(row.id, { nextMeetingConvocation: row.companyId === architect.id ? "not_summoned" : "summoned" });
  }
  const second = await meetingsRepository.create({ projectId: project.id, number: 2, meetingDate: "2026-03-10", nextMeetingDate: "2026-03-17", nextMeetingTime: "09:00", status: "draft" });
  const plaster = await makeObservation(project.id, second.id, { rawText: "Reprendre l'enduit du préau", priority: "urgent" });
  await seedObservationPhotos(project.id, second.id, plaster.id);
  await makeObservation(project.id, second.id, { rawText: "Nettoyer la zone de stockage", status: "in_progress" });
  return `/projects/${project.id}/meetings/${second.id}`;
}

function StandIn({ text }: { text: string }) {
  const { projectId } = useParams();
  return (
    <section className="cv-card">
      <h2>{text}</h2>
      <p>{projectId}</p>
    </section>
  );
}

export async function meetingView(): Promise<ReactNode> {
  const path = await seedMeetings();
  return (
    <MemoryRouter initialEntries={[path]}>
      <Frame>
        <Routes>
          <Route path="/projects/:projectId/meetings/:meetingId" element={<MeetingDetailPage />} />
          <Route path="/projects/:projectId/meetings" element={<StandIn text="Liste des réunions (galerie)" />} />
          <Route path="/projects/:projectId" element={<StandIn text="Chantier (galerie)" />} />
        </Routes>
      </Frame>
    </MemoryRouter>
  );
}
