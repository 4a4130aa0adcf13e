// The meeting summary of the e-mail: the prompt sent to the cloud text
// service, and the placing of its answer in the message body (a former summary
// is replaced, never stacked).

import { buildMeetingReportData } from "../meetingReportData";

export const AI_SUMMARY_MAX_CHARS = 100000;
export const SUMMARY_HEADING = "Synthèse des points clés de la réunion :";

const MAX_OBSERVATION_LINES = 80;
const MAX_CRITICAL_LINES = 30;

/** The meeting's observations and critical points as plain lines, cut to the longest prompt sent. */
export async function buildMeetingSummaryPrompt(meetingId: string): Promise<string> {
  const data = await buildMeetingReportData(meetingId, { target: "summary" });
  const observationLines: string[] = [];
  for (const lot of data.observationLotBlocks) {
    for (const company of lot.companies) {
      for (const o of company.observations) observationLines.push(`- ${lot.title} / ${company.title}: ${o.text} [${o.priorityLabel}, ${o.statusLabel}]`);
    }
  }
  const criticalLines = data.criticalObservations.map((o) => `- ${o.lotTitle} / ${o.companyTitle}: ${o.text} [${o.priorityLabel}]`);
  const lines = [
    `Projet: ${data.project.name}`,
    `Réunion n°${data.meeting.number} du ${data.meeting.meetingDate}`,
    "",
    "Observations:",
    ...observationLines.slice(0, MAX_OBSERVATION_LINES),
    "",
    "Points critiques:",
    ...criticalLines.slice(0, MAX_CRITICAL_LINES),
  ];
  return lines.join("\n").slice(0, AI_SUMMARY_MAX_CHARS);
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const OLD_SUMMARY_TAIL = /\n*---\n*Synthèse IA:[\s\S]*$/i;
const SUMMARY_BLOCK = new RegExp(`\\n{2,}${escapeRegExp(SUMMARY_HEADING)}[\\s\\S]*?(?=\\n{2,}(?:Sauf observation|Cordialement)|$)`, "i");

/** The body without an earlier summary (the older "---" tail or the headed block), trailing white space removed. */
export function stripPreviousSummary(body: string): string {
  return body.replace(OLD_SUMMARY_TAIL, "").replace(SUMMARY_BLOCK, "").trimEnd();
}

/** Where the summary goes: before the closing paragraph or greeting, in this order of preference. */
const CLOSING_MARKS = [/\nSauf observation écrite/i, /\nCordialement[,:]?\s*\n/i, /\nCordialement\s*$/i];

/** The body with the summary under its heading, before the closing lines when there are some, else at the end. */
export function insertSummaryIntoBody(body: string, summary: string): string {
  const base = stripPreviousSummary(body);
  const text = summary.trim();
  if (text === "") return base;
  const block = `\n\n${SUMMARY_HEADING}\n\n${text}\n`;
  for (const mark of CLOSING_MARKS) {
    // Only a mark after the first character counts.
    const found = mark.exec(base.slice(1));
    if (!found) continue;
    const at = found.index + 1;
    return `${base.slice(0, at).trimEnd()}${block}\n${base.slice(at).trimStart()}`;
  }
  return `${base.trimEnd()}${block}`;
}
