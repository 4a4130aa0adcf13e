// Builds the report model of one meeting afresh from the account database.
// Not read-only: it first gives every participant company of the project an
// attendance row for the meeting, and for a PDF it writes shrunk copies of
// the images into the account's cache folder.

import { applyLotCatalogCategories } from "../data/rules/companyOrdering";
import { dedupeAttendees } from "../data/rules/attendeeDedupe";
import { companiesRepository } from "../data/repositories/companiesRepository";
import { lotsRepository } from "../data/repositories/lotsRepository";
import { meetingAttendeesRepository } from "../data/repositories/meetingAttendeesRepository";
import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { observationsRepository } from "../data/repositories/observationsRepository";
import { observationSubcategoriesRepository, type ObservationSubcategory } from "../data/repositories/observationSubcategoriesRepository";
import { photosRepository, type Photo } from "../data/repositories/photosRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { settingsRepository, type AppSettings } from "../data/repositories/settingsRepository";
import type { MeetingReportData, ReportImage, ReportTarget } from "./meetingReportTypes";
import { buildObservationBlocks } from "./reportObservationBlocks";
import { embedReportImage, PdfOptimizationCache, reportPhotoSource } from "./reportImages";
import { buildReportParticipants, moePilotageLabelOf, projectAddressLine } from "./reportParticipants";
import type { PdfImageKind } from "./photoSizes";

export interface BuildReportOptions {
  /** docx when absent. */
  target?: ReportTarget;
}

/** The embedded photos that could be embedded, in the given order; all of them at once. */
async function embedPhotos(photos: readonly Photo[], kind: PdfImageKind, settings: AppSettings, memo: PdfOptimizationCache | undefined, captionFallback?: string): Promise<ReportImage[]> {
  const included = photos.filter((photo) => photo.isIncludedInReport);
  const embedded = await Promise.all(
    included.map((photo) => {
      const source = reportPhotoSource(photo, { pdfImageKind: kind, pdfOptimizationCache: memo, pdfSettings: settings });
      if (captionFallback !== undefined) source.caption = (photo.caption ?? "").trim() || captionFallback;
      return embedReportImage(source);
    }),
  );
  return embedded.filter((image): image is ReportImage => image !== null);
}

/**
 * The report model of the meeting. Fails with "Reunion introuvable",
 * "Chantier introuvable", or the error of a repository read or of the
 * attendance rows; an image that cannot be embedded is left out.
 */
export async function buildMeetingReportData(meetingId: string, options: BuildReportOptions = {}): Promise<MeetingReportData> {
  const target = options.target ?? "docx";
  const meeting = await meetingsRepository.findById(meetingId);
  if (!meeting) throw new Error("Reunion introuvable");
  const project = await projectsRepository.findById(meeting.projectId);
  if (!project) throw new Error("Chantier introuvable");
  const settings = await settingsRepository.create();

  // The images are shrunk and read while the rest of the model is read:
  // each one is started as soon as its row is known (the host shrinks them
  // on its worker threads), and an image never fails the build.
  const memo = target === "pdf" ? new PdfOptimizationCache() : undefined;
  const withPhotos = target !== "summary" && settings.pdfShowPhotos;
  const branding = (id: string, uri: string | null, caption: string, kind: PdfImageKind) =>
    uri && uri.trim() !== "" ? embedReportImage({ id, uri, caption, annotationsJson: null, reportDisplaySize: null, pdfImageKind: kind, pdfOptimizationCache: memo, pdfSettings: settings }) : Promise.resolve(null);
  const brandingImages = Promise.all([
    branding("pdf-header-logo", settings.pdfHeaderLogoUri, "Logo", "logo"),
    branding("project-cover", project.coverPhotoUri, "Photo du chantier", "cover"),
  ]);

  const [companies, projectLots, catalogue, observations, generalPhotoRows] = await Promise.all([
    companiesRepository.findParticipantsByProjectId(project.id),
    lotsRepository.findByProjectId(project.id),
    lotsRepository.findAllCatalogLots(),
    observationsRepository.findByMeetingId(meeting.id),
    photosRepository.findByMeetingGeneral(meeting.id),
  ]);
  const generalImages = withPhotos ? embedPhotos(generalPhotoRows, "meeting", settings, memo) : Promise.resolve([]);
  const lots = applyLotCatalogCategories(projectLots, catalogue);

  const subcategoryLists = await Promise.all([
    observationSubcategoriesRepository.findByProjectAndLot(project.id, null),
    ...lots.map((lot) => observationSubcategoriesRepository.findByProjectAndLot(project.id, lot.id)),
  ]);
  const subcategories = new Map<string, ObservationSubcategory>(subcategoryLists.flat().map((subcategory) => [subcategory.id, subcategory]));
  const { blocks, critical, kept } = buildObservationBlocks(observations, { settings, companies, lots, subcategories });

  const observationImages: Array<Promise<ReportImage[]>> = [];
  if (withPhotos) {
    for (const { observation, caption } of kept) {
      observationImages.push(embedPhotos(await photosRepository.findByObservationId(observation.id), "observation", settings, memo, caption));
    }
  }

  await meetingAttendeesRepository.ensureCompanyAttendanceRows(meeting.id, companies);
  const attendees = dedupeAttendees(await meetingAttendeesRepository.findByMeetingId(meeting.id), companies);
  const participants = buildReportParticipants(attendees, companies, lots);

  const [generalPhotos, perObservation, [pdfHeaderLogoEmbed, projectCoverPhotoEmbed]] = await Promise.all([generalImages, Promise.all(observationImages), brandingImages]);
  kept.forEach(({ entries }, index) => entries.forEach((entry) => (entry.photos = perObservation[index] ?? [])));

  return {
    project,
    meeting,
    settings,
    projectAddress: projectAddressLine(project),
    moePilotageLabel: moePilotageLabelOf(lots, companies, project),
    participants,
    observationLotBlocks: blocks,
    criticalObservations: critical,
    generalPhotos,
    pdfHeaderLogoEmbed,
    projectCoverPhotoEmbed,
  };
}
