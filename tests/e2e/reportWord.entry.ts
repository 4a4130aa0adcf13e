// The report's Word and PDF services, put on the page for the end-to-end suites.
import { bindAccountDb } from "../../ui/data/account/accountDb";
import { accountAbsolutePath, getAccountRootAbsolute } from "../../ui/data/account/accountPaths";
import { getFileOps, makeDirectory } from "../../ui/data/account/fileOps";
import { observationsRepository } from "../../ui/data/repositories/observationsRepository";
import { photosRepository } from "../../ui/data/repositories/photosRepository";
import { reportsRepository } from "../../ui/data/repositories/reportsRepository";
import { makeMeeting, makeObservation, makeProject } from "../../ui/data/testing/repoFixtures";
import { canvasToJpeg } from "../../ui/meetings/photos/photoReencoding";
import { generateMeetingReportPdf } from "../../ui/reports/reportPdfPipeline";
import { attachDocxToReport, generateMeetingReportDocx } from "../../ui/reports/reportWordPipeline";

/** A JPEG drawn on the page, written into the account folder; gives its path. */
async function writeJpeg(relative: string): Promise<string> {
  const canvas = document.createElement("canvas");
  canvas.width = 640;
  canvas.height = 480;
  const g = canvas.getContext("2d")!;
  g.fillStyle = "#1d4ed8";
  g.fillRect(0, 0, 640, 480);
  g.fillStyle = "#f59e0b";
  g.fillRect(0, 0, 320, 240);
  const path = accountAbsolutePath(relative);
  await makeDirectory(path.slice(0, path.lastIndexOf("/")), { intermediates: true });
  await getFileOps().writeFile(path, new Uint8Array(await (await canvasToJpeg(canvas, 0.9)).arrayBuffer()));
  return path;
}

/** Binds the account of `userId` and makes a meeting with an observation holding an annotated photo, and a general photo. */
async function bindWithMeeting(userId: string) {
  await bindAccountDb(userId);
  const project = await makeProject({ name: "École Jules-Ferry" });
  const meeting = await makeMeeting(project.id, 3, "2025-03-14");
  const observation = await makeObservation(project.id, meeting.id, { rawText: "Fissure en pied de mur" });
  const annotationsJson = JSON.stringify({ version: 1, shapes: [{ id: "1", type: "rect", x: 0.1, y: 0.1, w: 0.3, h: 0.3 }] });
  await photosRepository.create({ projectId: project.id, meetingId: meeting.id, observationId: observation.id, isIncludedInReport: true, localUri: await writeJpeg(`photos/observations/${observation.id}/a.jpg`), fileName: "a.jpg", caption: "Pied de mur", annotationsJson });
  await photosRepository.create({ projectId: project.id, meetingId: meeting.id, isIncludedInReport: true, localUri: await writeJpeg(`photos/meetings/${meeting.id}/g.jpg`), fileName: "g.jpg", caption: "Vue du chantier" });
  return { root: getAccountRootAbsolute(), projectId: project.id, meetingId: meeting.id, observationId: observation.id };
}

declare global {
  interface Window {
    reportWord: unknown;
  }
}

window.reportWord = { bindWithMeeting, generateMeetingReportDocx, attachDocxToReport, generateMeetingReportPdf, reportsRepository, observationsRepository };
