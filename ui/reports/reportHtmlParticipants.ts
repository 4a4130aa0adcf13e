// The participants section of the HTML report, and who is listed as
// convoked to the next meeting (shared with the Word report).

import { formatDateDmy, formatTimeFr } from "../data/rules/dates";
import type { Meeting } from "../data/repositories/meetingRecords";
import type { ReportParticipant } from "./meetingReportTypes";
import { escapeHtml } from "./escapeHtml";
import { sortAttendeesByGroup, sortEnterpriseAttendees } from "./reportParticipants";

export const NO_SUMMONED_TEXT = "Aucune entreprise ni intervenant convoqué à la prochaine réunion.";

export const PARTICIPANT_LEGEND = "P = Présent · A = Absent · E = Excusé · C = Convoqué (prochaine réunion) · NC = Non convoqué (prochaine réunion)";

/** The participants convoked to the next meeting: owner and project management first, then the enterprises. */
export function nextMeetingSummonedParticipants(participants: readonly ReportParticipant[]): ReportParticipant[] {
  const summoned = participants.filter((p) => p.nextMeetingConvocation === "summoned");
  return [...sortAttendeesByGroup(summoned.filter((p) => p.participantGroup !== "enterprise")), ...sortEnterpriseAttendees(summoned.filter((p) => p.participantGroup === "enterprise"))];
}

/** "<role> — <company>" when the role says more than the company name; else the company (or person) name. */
export function summonedParticipantLabel(participant: ReportParticipant): string {
  const company = participant.companyName.trim() || participant.name.trim();
  const role = participant.role.trim();
  if (role !== "" && (participant.participantGroup === "enterprise" || role !== company)) return `${role} — ${company}`;
  return company || participant.name.trim();
}

/** The next meeting's time as written in the report ("9h" when none). */
export function nextMeetingTimeText(meeting: Pick<Meeting, "nextMeetingTime">): string {
  return formatTimeFr(meeting.nextMeetingTime) || "9h";
}

/** The next meeting's date, or null when it is not set. */
export function nextMeetingDateText(meeting: Pick<Meeting, "nextMeetingDate">): string | null {
  return (meeting.nextMeetingDate ?? "").trim() === "" ? null : formatDateDmy(meeting.nextMeetingDate);
}

export function nextMeetingIntro(meeting: Pick<Meeting, "nextMeetingDate" | "nextMeetingTime">): string {
  const date = nextMeetingDateText(meeting);
  return date === null ? "Date de la prochaine réunion à confirmer." : `Prochaine réunion le ${date} à ${nextMeetingTimeText(meeting)} (sur site).`;
}

/** The presence counts of the summary line. */
export function participantCounts(participants: readonly ReportParticipant[]): { present: number; absent: number; excused: number; summoned: number; notSummoned: number } {
  const wasConvoked = (p: ReportParticipant) => p.currentMeetingConvocation !== "not_summoned";
  const count = (test: (p: ReportParticipant) => boolean) => participants.filter(test).length;
  return {
    present: count((p) => p.presenceStatus === "present"),
    absent: count((p) => p.presenceStatus === "absent" && wasConvoked(p)),
    excused: count((p) => p.presenceStatus === "excused" && wasConvoked(p)),
    summoned: count((p) => p.nextMeetingConvocation === "summoned"),
    notSummoned: count((p) => p.nextMeetingConvocation === "not_summoned"),
  };
}

/** The P, A, E, C and NC marks of a participant. */
export function participantMarks(p: ReportParticipant): [boolean, boolean, boolean, boolean, boolean] {
  const wasConvoked = p.currentMeetingConvocation !== "not_summoned";
  return [
    p.presenceStatus === "present",
    p.presenceStatus === "absent" && wasConvoked,
    p.presenceStatus === "excused" && wasConvoked,
    p.nextMeetingConvocation === "summoned",
    p.nextMeetingConvocation === "not_summoned",
  ];
}

export const MARK_HEADERS = ["P", "A", "E", "C", "NC"];

function participantRow(p: ReportParticipant): string {
  const isOwner = p.participantGroup === "moa";
  const who = `<td><div class="strong">${escapeHtml(p.role)}</div><div>${escapeHtml(p.companyName || p.name)}</div></td>`;
  const address = `<td>${isOwner ? "" : escapeHtml(p.addressLine)}</td>`;
  const contactLines = [`<div>${escapeHtml(p.contact)}</div>`];
  if (p.phone) contactLines.push(`<div class="muted">${escapeHtml(p.phone)}</div>`);
  if (p.email) contactLines.push(`<div class="muted">${escapeHtml(p.email)}</div>`);
  const contact = `<td>${isOwner ? "" : contactLines.join("")}</td>`;
  const marks = participantMarks(p)
    .map((on) => `<td class="mark">${on ? "X" : ""}</td>`)
    .join("");
  return `<tr>${who}${address}${contact}${marks}</tr>`;
}

function participantTable(title: string, participants: readonly ReportParticipant[]): string {
  const columns = `<colgroup><col class="col-role"><col class="col-address"><col class="col-contact">${'<col class="col-mark">'.repeat(5)}</colgroup>`;
  const head = `<thead><tr><th>Rôle + Nom</th><th>Adresse + ville + CP</th><th>Contact</th>${MARK_HEADERS.map((h) => `<th class="mark">${h}</th>`).join("")}</tr></thead>`;
  return `<h3 class="participant-table-title">${escapeHtml(title)}</h3><table class="participants">${columns}${head}<tbody>${participants.map(participantRow).join("")}</tbody></table>`;
}

/** The owner and project-management table, then the enterprises table, each only when it has someone, in report order. */
export function participantTables(participants: readonly ReportParticipant[]): Array<{ title: string; participants: ReportParticipant[] }> {
  const management = participants.filter((p) => p.participantGroup !== "enterprise");
  const enterprises = participants.filter((p) => p.participantGroup === "enterprise");
  return [
    { title: "MOA + maîtrise d'œuvre", participants: sortAttendeesByGroup(management) },
    { title: "Entreprises", participants: sortEnterpriseAttendees(enterprises) },
  ].filter((table) => table.participants.length > 0);
}

/** The participants section, or an empty text when there is nobody. */
export function participantsSection(participants: readonly ReportParticipant[], meeting: Pick<Meeting, "nextMeetingDate" | "nextMeetingTime">): string {
  if (participants.length === 0) return "";
  const c = participantCounts(participants);
  const summary = `<p class="summary-line">Présents : <strong>${c.present}</strong> · Absents : <strong>${c.absent}</strong> · Excusés : <strong>${c.excused}</strong> · Convoqués (prochaine réunion) : <strong>${c.summoned}</strong> · Non convoqués (prochaine réunion) : <strong>${c.notSummoned}</strong></p>`;
  const tables = participantTables(participants)
    .map((table) => participantTable(table.title, table.participants))
    .join("");
  const summoned = nextMeetingSummonedParticipants(participants);
  const recapList = summoned.length === 0 ? `<p class="empty-recap">${escapeHtml(NO_SUMMONED_TEXT)}</p>` : `<ul>${summoned.map((p) => `<li>${escapeHtml(summonedParticipantLabel(p))}</li>`).join("")}</ul>`;
  const recap = `<div class="next-meeting-summoned-recap"><h3 class="participant-table-title">Convoqués à la prochaine réunion</h3><p class="recap-intro">${escapeHtml(nextMeetingIntro(meeting))}</p>${recapList}</div>`;
  return `<section class="section participants-section"><h2>Intervenants</h2>${summary}${tables}${recap}<p class="legend">${escapeHtml(PARTICIPANT_LEGEND)}</p></section>`;
}
