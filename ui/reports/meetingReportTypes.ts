// The report model of one site meeting, shared by the HTML report, the Word
// report and the meeting summary.

import type { PhotoAnnotations } from "../data/rules/photoAnnotations";
import type { ParticipantGroup } from "../data/rules/companyOrdering";
import type { AppSettings } from "../data/repositories/appSettingsRecord";
import type { ConvocationStatus, Meeting, PresenceStatus } from "../data/repositories/meetingRecords";
import type { ObservationPriority, ObservationStatus } from "../data/repositories/observationRules";
import type { PhotoDisplaySize } from "../data/repositories/photosRepository";
import type { Project } from "../data/repositories/projectsRepository";

/** What the model is built for: pdf shrinks every image; docx embeds them as stored; summary has no photo. */
export type ReportTarget = "pdf" | "docx" | "summary";

export type ReportImageType = "png" | "gif" | "bmp" | "jpg";

/** An image ready to embed. */
export interface ReportImage {
  id: string;
  /** "data:<mime>;base64,<base64>" */
  imageDataUrl: string;
  base64: string;
  /** The file actually embedded (the shrunk copy for the pdf target). */
  sourceUri: string;
  imageType: ReportImageType;
  /** Never empty. */
  caption: string;
  annotations: PhotoAnnotations | null;
  reportDisplaySize: PhotoDisplaySize | null;
}

export interface ReportParticipant {
  id: string;
  role: string;
  name: string;
  companyName: string;
  contact: string;
  addressLine: string;
  phone: string | null;
  email: string | null;
  presenceStatus: PresenceStatus;
  currentMeetingConvocation: ConvocationStatus;
  nextMeetingConvocation: ConvocationStatus | null;
  participantGroup: ParticipantGroup;
  enterpriseLotSortOrder: number;
}

export interface ReportObservation {
  id: string;
  text: string;
  status: ObservationStatus;
  priority: ObservationPriority;
  statusLabel: string;
  priorityLabel: string;
  dueDate: string | null;
  pdfStrikethrough: boolean;
  subcategoryTitle: string | null;
  subcategoryOrder: number;
  displayOrder: number;
  photos: ReportImage[];
}

export interface ReportCriticalObservation extends ReportObservation {
  lotTitle: string;
  companyTitle: string;
}

export interface ReportCompanyBlock {
  companyId: string | null;
  title: string;
  observations: ReportObservation[];
}

export type ReportBlockGroup = "general" | ParticipantGroup;

export interface ReportLotBlock {
  lotId: string | null;
  title: string;
  order: number;
  group: ReportBlockGroup;
  companies: ReportCompanyBlock[];
}

export interface MeetingReportData {
  project: Project;
  meeting: Meeting;
  settings: AppSettings;
  projectAddress: string;
  moePilotageLabel: string;
  participants: ReportParticipant[];
  observationLotBlocks: ReportLotBlock[];
  criticalObservations: ReportCriticalObservation[];
  generalPhotos: ReportImage[];
  pdfHeaderLogoEmbed: ReportImage | null;
  projectCoverPhotoEmbed: ReportImage | null;
}
