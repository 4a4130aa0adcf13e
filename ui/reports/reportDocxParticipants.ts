// The participants section of the Word report: presence counts, the owner and
// project-management table, the enterprises table, who is convoked to the
// next meeting, and the legend of the marks.

import { AlignmentType, Paragraph, Table, TableRow, type TableCell } from "docx";
import type { Meeting } from "../data/repositories/meetingRecords";
import type { ReportParticipant } from "./meetingReportTypes";
import { REPORT_DOCX_COLORS, docxCell, docxNote, docxParagraph, docxRun, docxSectionHeading, docxSubheading, percent } from "./reportDocxBlocks";
import { MARK_HEADERS, NO_SUMMONED_TEXT, PARTICIPANT_LEGEND, nextMeetingIntro, nextMeetingSummonedParticipants, participantCounts, participantMarks, participantTables, summonedParticipantLabel } from "./reportHtmlParticipants";

const MARK_WIDTH = 6;

function countLine(participants: readonly ReportParticipant[]): Paragraph {
  const c = participantCounts(participants);
  const parts: Array<[string, number]> = [
    ["Présents : ", c.present],
    [" · Absents : ", c.absent],
    [" · Excusés : ", c.excused],
    [" · Convoqués (prochaine réunion) : ", c.summoned],
    [" · Non convoqués (prochaine réunion) : ", c.notSummoned],
  ];
  return docxParagraph(parts.flatMap(([label, count]) => [docxRun(label, { size: 17, color: REPORT_DOCX_COLORS.label }), docxRun(String(count), { size: 17, bold: true })]));
}

function headerCell(text: string, mark: boolean): TableCell {
  const paragraph = docxParagraph([docxRun(text, { size: 16, bold: true })], mark ? { alignment: AlignmentType.CENTER } : {});
  return docxCell([paragraph], { fill: REPORT_DOCX_COLORS.tableHead, width: mark ? MARK_WIDTH : undefined });
}

function participantRow(p: ReportParticipant): TableRow {
  const isOwner = p.participantGroup === "moa";
  const who = [docxParagraph([docxRun(p.role, { bold: true, size: 17 })]), docxParagraph([docxRun(p.companyName || p.name, { size: 17 })])];
  const address = isOwner ? [] : [docxParagraph([p.addressLine])];
  const contactNotes = [p.phone, p.email].filter((text): text is string => !!text).map((text) => docxNote(text, { italic: false }));
  const contact = isOwner ? [] : [docxParagraph([p.contact]), ...contactNotes];
  const marks = participantMarks(p).map((on) => docxCell([docxParagraph(on ? ["X"] : [], { alignment: AlignmentType.CENTER })], { width: MARK_WIDTH }));
  return new TableRow({ children: [docxCell(who), docxCell(address), docxCell(contact), ...marks] });
}

function participantTable(title: string, participants: readonly ReportParticipant[]): Array<Paragraph | Table> {
  const head = new TableRow({ children: [...["Rôle + Nom", "Adresse + ville + CP", "Contact"].map((text) => headerCell(text, false)), ...MARK_HEADERS.map((text) => headerCell(text, true))] });
  return [docxSubheading(title), new Table({ width: percent(100), rows: [head, ...participants.map(participantRow)] })];
}

function summonedRecap(participants: readonly ReportParticipant[], meeting: Pick<Meeting, "nextMeetingDate" | "nextMeetingTime">): Paragraph[] {
  const summoned = nextMeetingSummonedParticipants(participants);
  const list =
    summoned.length === 0
      ? [docxNote(NO_SUMMONED_TEXT, { italic: true, size: 17 })]
      : summoned.map((p) => docxParagraph([docxRun(`• ${summonedParticipantLabel(p)}`, { size: 17, color: REPORT_DOCX_COLORS.body })], { spacing: { after: 40 } }));
  return [docxSubheading("Convoqués à la prochaine réunion"), docxNote(nextMeetingIntro(meeting), { italic: false, size: 17 }), ...list];
}

/** The participants section; nothing when there is nobody. */
export function docxParticipantsSection(participants: readonly ReportParticipant[], meeting: Pick<Meeting, "nextMeetingDate" | "nextMeetingTime">, pageBreakBefore: boolean): Array<Paragraph | Table> {
  if (participants.length === 0) return [];
  return [
    docxSectionHeading("Intervenants", pageBreakBefore),
    countLine(participants),
    ...participantTables(participants).flatMap((table) => participantTable(table.title, table.participants)),
    ...summonedRecap(participants, meeting),
    docxNote(PARTICIPANT_LEGEND, { italic: false, size: 16 }),
  ];
}
