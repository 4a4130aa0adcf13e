// The e-mail of a meeting report: placeholder values, template rendering,
// recipient checks and merges, the clipboard text, the mailto: URL, and the
// hand-off to the user's mail client. The program never sends mail itself.

import type { AppSettings } from "../../data/repositories/appSettingsRecord";
import type { Company } from "../../data/repositories/companiesRepository";
import type { Meeting, MeetingAttendee } from "../../data/repositories/meetingRecords";
import { projectsRepository, type Project } from "../../data/repositories/projectsRepository";
import type { Report } from "../../data/repositories/reportsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { formatDateDmy, formatDateLongFr, formatTimeFr } from "../../data/rules/dates";
import { invoke } from "../../platform/bridge";
import { openUrl } from "../../platform/opener";
import { escapeHtml } from "../escapeHtml";
import { effectiveMailBodyTemplate, effectiveMailSubjectTemplate } from "./meetingEmailTemplates";

export { escapeHtml };

export interface MailDraft {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
}

export interface MailClientRequest {
  draft: MailDraft;
  attachmentPaths?: string[];
}

export interface MeetingMailPlaceholders {
  meetingTitle: string;
  projectName: string;
  projectAddress: string;
  meetingPlace: string;
  clientName: string;
  meetingNumber: string;
  meetingDate: string;
  meetingDateLong: string;
  nextMeetingDate: string;
  nextMeetingDateLong: string;
  nextMeetingTimeFr: string;
  reportFileName: string;
  signature: string;
  summonedList: string;
  nextMeetingInfo: string;
}

export const MAIL_CLIENT_OPENED = "Client mail ouvert.";
export const CLIPBOARD_COPY_FAILED = "Copie impossible. Copiez manuellement le texte.";
const NO_SUMMONED = "Aucune entreprise ni intervenant marqué comme convoqué à la prochaine réunion.";
const NEXT_MEETING_UNKNOWN = "La date de la prochaine réunion de chantier sera confirmée ultérieurement.";

const PLACEHOLDER = /\{\{([A-Za-z0-9_]+)\}\}/g;
const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
/** Characters that would end the address part of a mailto: URL and add parameters to it. */
const MAILTO_BREAKING = /[?&#%]/;

const trimmed = (value: string | null | undefined) => (value ?? "").trim();

/**
 * True for "local@domain.tld"-shaped text of 5 to 254 characters (trimmed), without
 * blanks, a second at sign, or any of ? & # % (which would change a mailto: URL).
 */
export function isValidEmailAddress(value: string | null | undefined): boolean {
  const text = trimmed(value);
  return text.length >= 5 && text.length <= 254 && EMAIL_SHAPE.test(text) && !MAILTO_BREAKING.test(text);
}

/** Valid addresses of the lists in order, trimmed, each once without regard to case (the first form wins). */
export function mergeEmailLists(...lists: ReadonlyArray<ReadonlyArray<string | null | undefined>>): string[] {
  const seen = new Set<string>();
  const merged: string[] = [];
  for (const list of lists) {
    for (const item of list) {
      const address = trimmed(item);
      if (!isValidEmailAddress(address)) continue;
      const key = address.toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      merged.push(address);
    }
  }
  return merged;
}

/** Replaces each {{name}} by its value in one pass; a missing or null value gives "". */
export function renderTemplate(template: string, values: Readonly<Record<string, string | null | undefined>>): string {
  return template.replace(PLACEHOLDER, (_match, name: string) => (Object.prototype.hasOwnProperty.call(values, name) ? (values[name] ?? "") : ""));
}

export function escapePlaceholderValues<T extends Record<string, string>>(values: T): T {
  return Object.fromEntries(Object.entries(values).map(([name, value]) => [name, escapeHtml(value)])) as T;
}

/** "<address> - <postal code> <city>", the empty parts dropped. */
export function formatProjectAddress(project: Pick<Project, "address" | "postalCode" | "city">): string {
  const locality = [trimmed(project.postalCode), trimmed(project.city)].filter(Boolean).join(" ");
  return [trimmed(project.address), locality].filter(Boolean).join(" - ");
}

export interface MeetingMailSource {
  project: Project;
  meeting: Meeting;
  report: Report | null;
  settings: Pick<AppSettings, "mailSignature">;
  attendees: ReadonlyArray<Pick<MeetingAttendee, "name" | "nextMeetingConvocation">>;
}

export function buildMeetingMailPlaceholders({ project, meeting, report, settings, attendees }: MeetingMailSource): MeetingMailPlaceholders {
  const projectAddress = formatProjectAddress(project);
  const meetingNumber = String(meeting.number);
  const nextDate = trimmed(meeting.nextMeetingDate);
  const nextMeetingDateLong = nextDate !== "" ? formatDateLongFr(nextDate) : "";
  const nextMeetingTimeFr = formatTimeFr(meeting.nextMeetingTime) || "9h";
  const summoned = attendees
    .filter((attendee) => attendee.nextMeetingConvocation === "summoned")
    .map((attendee) => trimmed(attendee.name))
    .filter(Boolean);
  return {
    meetingTitle: [meeting.title, report?.title, project.name].map(trimmed).find(Boolean) ?? `CR ${meetingNumber}`,
    projectName: project.name,
    projectAddress,
    meetingPlace: projectAddress || project.name,
    clientName: trimmed(project.clientName),
    meetingNumber,
    meetingDate: formatDateDmy(meeting.meetingDate),
    meetingDateLong: formatDateLongFr(meeting.meetingDate),
    nextMeetingDate: formatDateDmy(meeting.nextMeetingDate),
    nextMeetingDateLong,
    nextMeetingTimeFr,
    reportFileName: trimmed(report?.fileName),
    signature: trimmed(settings.mailSignature),
    summonedList: summoned.length > 0 ? summoned.map((name) => `- ${name}`).join("\n") : NO_SUMMONED,
    nextMeetingInfo:
      nextDate !== "" ? `La prochaine réunion de chantier est programmée le ${nextMeetingDateLong} à ${nextMeetingTimeFr} sur site.` : NEXT_MEETING_UNKNOWN,
  };
}

export interface PrepareMeetingMailInput {
  projectId: string;
  meeting: Meeting;
  attendees: ReadonlyArray<MeetingAttendee>;
  companies: ReadonlyArray<Pick<Company, "email">>;
  report: Report | null;
  settings?: AppSettings;
}

/** The e-mail filled from the meeting; fails with "Chantier introuvable" without a live project. */
export async function prepareMeetingMail(input: PrepareMeetingMailInput): Promise<MailDraft> {
  const [project, settings] = await Promise.all([projectsRepository.findById(input.projectId), input.settings ?? settingsRepository.create()]);
  if (!project || project.deletedAt) throw new Error("Chantier introuvable");
  const values = buildMeetingMailPlaceholders({ project, meeting: input.meeting, report: input.report, settings, attendees: input.attendees });
  const subject = renderTemplate(effectiveMailSubjectTemplate(settings.mailSubjectTemplate), { ...values });
  const bodyValues = settings.mailBodyIsHtml ? escapePlaceholderValues({ ...values }) : { ...values };
  const body = renderTemplate(effectiveMailBodyTemplate(settings.mailBodyTemplate), bodyValues);
  const to = mergeEmailLists(
    settings.mailDefaultTo,
    [project.clientEmail],
    input.companies.map((company) => company.email),
    input.attendees.map((attendee) => attendee.email),
  );
  return {
    to: to.join("; "),
    cc: mergeEmailLists(settings.mailDefaultCc).join("; "),
    bcc: mergeEmailLists(settings.mailDefaultBcc).join("; "),
    subject,
    body,
  };
}

export function formatMailForClipboard(draft: MailDraft): string {
  return [`À: ${draft.to}`, `Cc: ${draft.cc}`, `Cci: ${draft.bcc}`, `Objet: ${draft.subject}`, "", draft.body].join("\n");
}

/** Copies the e-mail as text: the clipboard interface when offered, else the page's copy command. */
export async function copyMailToClipboard(draft: MailDraft): Promise<void> {
  const text = formatMailForClipboard(draft);
  if (typeof navigator !== "undefined" && navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.opacity = "0";
  document.body.appendChild(field);
  let copied = false;
  try {
    field.focus();
    field.select();
    copied = document.execCommand("copy");
  } finally {
    field.remove();
  }
  if (!copied) throw new Error(CLIPBOARD_COPY_FAILED);
}

/** "a; ;b " → "a;b". */
export function normalizeRecipientList(text: string): string {
  return text
    .split(";")
    .map((recipient) => recipient.trim())
    .filter(Boolean)
    .join(";");
}

/** mailto:<recipients>?cc=…&bcc=…&subject=…&body=…, each parameter only when it has a value. */
export function buildMailtoUrl(draft: MailDraft): string {
  const fields: Array<[string, string]> = [
    ["cc", draft.cc],
    ["bcc", draft.bcc],
    ["subject", draft.subject],
    ["body", draft.body],
  ];
  const parameters = fields.map(([name, value]) => [name, value.trim()] as const).filter(([, value]) => value !== "").map(([name, value]) => `${name}=${encodeURIComponent(value)}`);
  const recipients = normalizeRecipientList(draft.to);
  return `mailto:${recipients}${parameters.length > 0 ? `?${parameters.join("&")}` : ""}`;
}

/**
 * Hands the e-mail to the mail client: through the host with the files attached
 * when there are any, else as a mailto: address. Returns the text for the user.
 */
export async function openMailClient(request: MailClientRequest): Promise<string> {
  const paths = (request.attachmentPaths ?? []).map((path) => path.trim()).filter(Boolean);
  if (paths.length > 0) {
    const { to, cc, bcc, subject, body } = request.draft;
    const answer = await invoke<string | null>("open_email_client", { to, cc, bcc, subject, body, attachments: paths });
    return (answer ?? "").trim() || MAIL_CLIENT_OPENED;
  }
  try {
    await openUrl(buildMailtoUrl(request.draft));
  } catch (failure) {
    // Said as the host's own hand-off says it: what failed, then the opener's reason.
    const reason = failure instanceof Error ? failure.message : String(failure);
    throw new Error(`Impossible d'ouvrir le client mail : ${reason}`);
  }
  return MAIL_CLIENT_OPENED;
}
