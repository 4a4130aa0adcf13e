// The Word file of a report as base64, in a module of its own so that the
// Word writer loads only when a Word file is first made.

import { Packer } from "docx";
import type { MeetingReportData } from "./meetingReportTypes";
import { buildMeetingReportDocx } from "./reportDocx";

/** The report's Word document, packed, as base64. Fails with the writer's error. */
export function meetingReportDocxBase64(data: MeetingReportData): Promise<string> {
  return Packer.toBase64String(buildMeetingReportDocx(data));
}
