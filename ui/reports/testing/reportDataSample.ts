// Report models written by hand, for tests of what the renderers make of
// each part of a model.

import type { AppSettings } from "../../data/repositories/appSettingsRecord";
import type { Meeting } from "../../data/repositories/meetingRecords";
import type { Project } from "../../data/repositories/projectsRepository";
import type { MeetingReportData, ReportCompanyBlock, ReportImage, ReportLotBlock, ReportObservation, ReportParticipant } from "../meetingReportTypes";

const STAMP = "2024-05-03T08:00:00.000Z";

export function sampleSettings(over: Partial<AppSettings> = {}): AppSettings {
  return {
    id: "default",
    aiProvider: "corvalinde",
    aiBaseUrl: null,
    aiModel: "",
    aiDefaultTone: "professionnel",
    enableAiRewrite: true,
    enableAiClassification: false,
    enableAiSummary: true,
    mailSenderDisplayName: null,
    mailDefaultTo: [],
    mailDefaultCc: [],
    mailDefaultBcc: [],
    mailSubjectTemplate: "",
    mailBodyTemplate: "",
    mailSignature: "",
    mailAttachPdfByDefault: true,
    mailAskBeforeSending: false,
    mailBodyIsHtml: false,
    pdfShowPhotos: true,
    pdfPhotosPerPage: 4,
    pdfPhotoDisplaySize: "medium",
    pdfShowDoneObservations: false,
    pdfShowReportedObservations: true,
    uiReadabilityMode: false,
    saveCameraPhotosToGallery: false,
    pdfFooterText: null,
    pdfFooterExtraText: null,
    pdfHeaderLogoUri: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...over,
  };
}

export function sampleParticipant(over: Partial<ReportParticipant> = {}): ReportParticipant {
  return {
    id: "p1",
    role: "Maçonnerie",
    name: "Bâtir SA",
    companyName: "Bâtir SA",
    contact: "M. Roche",
    addressLine: "1 rue Haute - 69001 Lyon",
    phone: "06 00 00 00 00",
    email: null,
    presenceStatus: "present",
    currentMeetingConvocation: "summoned",
    nextMeetingConvocation: "summoned",
    participantGroup: "enterprise",
    enterpriseLotSortOrder: 2,
    ...over,
  };
}

export function sampleObservation(over: Partial<ReportObservation> = {}): ReportObservation {
  return {
    id: "o1",
    text: "Observation",
    status: "todo",
    priority: "normal",
    statusLabel: "A faire",
    priorityLabel: "Normal",
    dueDate: null,
    pdfStrikethrough: false,
    subcategoryTitle: null,
    subcategoryOrder: -1,
    displayOrder: 0,
    photos: [],
    ...over,
  };
}

/** A tiny valid JPEG's data (one grey pixel). */
const ONE_PIXEL_JPEG =
  "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAAA//EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AJ//Z";

export function sampleImage(over: Partial<ReportImage> = {}): ReportImage {
  return {
    id: "i1",
    imageDataUrl: `data:image/jpeg;base64,${ONE_PIXEL_JPEG}`,
    base64: ONE_PIXEL_JPEG,
    sourceUri: "/tmp/i1.jpg",
    imageType: "jpg",
    caption: "Photo du compte rendu",
    annotations: null,
    reportDisplaySize: null,
    ...over,
  };
}

export function sampleBlock(title: string, group: ReportLotBlock["group"], companies: ReportCompanyBlock[], order = 1): ReportLotBlock {
  return { lotId: title, title, order, group, companies };
}

export function sampleReportData(over: Partial<MeetingReportData> = {}): MeetingReportData {
  const project: Project = {
    id: "p",
    name: "Résidence Les Érables",
    reference: null,
    address: "12 rue des Lilas",
    postalCode: "69003",
    city: "Lyon",
    clientName: "OPAC du Rhône",
    clientEmail: null,
    clientPhone: null,
    projectOwner: null,
    projectManager: null,
    description: "Réhabilitation",
    coverPhotoUri: null,
    status: "active",
    createdAt: STAMP,
    updatedAt: STAMP,
    deletedAt: null,
  };
  const meeting: Meeting = {
    id: "m",
    projectId: "p",
    number: 7,
    title: null,
    meetingDate: "2024-05-03",
    nextMeetingDate: "2024-05-10",
    nextMeetingTime: "14:30",
    status: "draft",
    attendanceReviewedAt: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    deletedAt: null,
  };
  return {
    project,
    meeting,
    settings: sampleSettings(),
    projectAddress: "12 rue des Lilas - 69003 Lyon",
    moePilotageLabel: "Atelier Archi",
    participants: [],
    observationLotBlocks: [],
    criticalObservations: [],
    generalPhotos: [],
    pdfHeaderLogoEmbed: null,
    projectCoverPhotoEmbed: null,
    ...over,
  };
}

/** The information table of `sampleReportData()`: label and value of each line. */
export const SAMPLE_INFO_ROWS = [
  ["Opération", "Résidence Les Érables - Réhabilitation"],
  ["Adresse", "12 rue des Lilas - 69003 Lyon"],
  ["Maître d'ouvrage", "OPAC du Rhône"],
  ["Maître d'œuvre / pilotage", "Atelier Archi"],
  ["Date de réunion", "03-05-2024"],
  ["Prochaine réunion", "10-05-2024 à 14h30 (sur site)"],
];
