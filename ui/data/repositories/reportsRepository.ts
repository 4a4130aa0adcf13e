// Generated site-meeting reports (table reports): one row per report with
// the paths of its PDF and Word files.

import type { Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { notifyMutation } from "../db/mutations";
import { softDeleteQueued } from "./queuedWrite";
import { boundRepository, type DbSource } from "./dbSource";
import { updateMerged, type MergedUpdateTable } from "./mergedUpdate";
import { numberOr, orNull, placeholders, textOrNull } from "./rowValues";

export interface Report {
  id: string;
  projectId: string;
  meetingId: string;
  number: number;
  title: string;
  localPdfUri: string;
  localDocxUri: string | null;
  fileName: string;
  docxFileName: string | null;
  generatedAt: string;
  sentAt: string | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export type ReportInput = Pick<Report, "projectId" | "meetingId" | "number" | "title" | "localPdfUri" | "fileName" | "generatedAt"> &
  Partial<Pick<Report, "localDocxUri" | "docxFileName" | "sentAt">>;

export function mapReportRow(row: Row): Report {
  return {
    id: String(row.id),
    projectId: String(row.project_id),
    meetingId: String(row.meeting_id),
    number: numberOr(row.number, 0),
    title: String(row.title ?? ""),
    localPdfUri: String(row.local_pdf_uri ?? ""),
    localDocxUri: textOrNull(row.local_docx_uri),
    fileName: String(row.file_name ?? ""),
    docxFileName: textOrNull(row.docx_file_name),
    generatedAt: String(row.generated_at),
    sentAt: textOrNull(row.sent_at),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  };
}

const COLUMNS = ["project_id", "meeting_id", "number", "title", "local_pdf_uri", "local_docx_uri", "file_name", "docx_file_name", "generated_at", "sent_at"];

function values(r: ReportInput): unknown[] {
  return [r.projectId, r.meetingId, r.number, r.title, r.localPdfUri, orNull(r.localDocxUri), r.fileName, orNull(r.docxFileName), r.generatedAt, orNull(r.sentAt)];
}

const LATEST_FIRST = "ORDER BY generated_at DESC";

const REPORTS_TABLE: MergedUpdateTable<Report> = { table: "reports", columns: COLUMNS, values, entity: "report" };

function makeReportsRepository(source: DbSource) {
  const list = async (sql: string, params: unknown[] = []) => (await (await source()).getAllAsync<Row>(sql, params)).map(mapReportRow);
  const repo = {
    /** Live reports, latest generated first. */
    findAll: () => list(`SELECT * FROM reports WHERE deleted_at IS NULL ${LATEST_FIRST};`),
    /** The live report, or null. */
    async findById(id: string): Promise<Report | null> {
      return (await list("SELECT * FROM reports WHERE id = ? AND deleted_at IS NULL;", [id]))[0] ?? null;
    },
    /** The meeting's live reports, latest generated first. */
    findByMeetingId: (meetingId: string) => list(`SELECT * FROM reports WHERE meeting_id = ? AND deleted_at IS NULL ${LATEST_FIRST};`, [meetingId]),
    /** The meeting's latest live report, or null. */
    async findLatestByMeetingId(meetingId: string): Promise<Report | null> {
      return (await repo.findByMeetingId(meetingId))[0] ?? null;
    },
    /** Inserts a report; fails with "Création report impossible" when it cannot be read back. Reported. */
    async create(input: ReportInput): Promise<Report> {
      const id = await newId();
      const now = nowIso();
      await (await source()).runAsync(`INSERT INTO reports (id, ${COLUMNS.join(", ")}, created_at, updated_at) VALUES (?, ${placeholders(COLUMNS.length)}, ?, ?);`, [
        id,
        ...values(input),
        now,
        now,
      ]);
      const report = await repo.findById(id);
      if (!report) throw new Error("Création report impossible");
      notifyMutation("report", id, "upsert");
      return report;
    },
    /** Merges the patch over the live report and stamps it; null when there is none. Reported. */
    update: (id: string, patch: Partial<Report>): Promise<Report | null> => updateMerged(source, makeReportsRepository, REPORTS_TABLE, id, patch),
    /** Soft-deletes the report. Reported. */
    softDelete: (id: string): Promise<void> => softDeleteQueued(source, "reports", "report", id),
  };
  return repo;
}

export const reportsRepository = boundRepository(makeReportsRepository);
