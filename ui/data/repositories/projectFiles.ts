// The files that belong to a project: its cover, the pictures of its photos
// and the documents of its reports, deleted rows included.

import { resolveAccountFile } from "../account/accountFiles";
import type { DbAdapter, Row } from "../db/dbAdapter";

/**
 * The cover path followed by the photo and report paths of the project, each
 * once; blank values and paths outside the bound account's folder are left
 * out, so that only this account's files are ever removed with a project.
 */
export async function findProjectFilePaths(db: DbAdapter, projectId: string, coverPhotoUri: string | null): Promise<string[]> {
  const meetings = "SELECT id FROM meetings WHERE project_id = ?";
  const photos = await db.getAllAsync<Row>(
    `SELECT local_uri, annotated_local_uri FROM photos WHERE project_id = ? OR meeting_id IN (${meetings}) OR observation_id IN (SELECT id FROM observations WHERE project_id = ? OR meeting_id IN (${meetings}));`,
    [projectId, projectId, projectId, projectId],
  );
  const reports = await db.getAllAsync<Row>(`SELECT local_pdf_uri, local_docx_uri FROM reports WHERE project_id = ? OR meeting_id IN (${meetings});`, [projectId, projectId]);
  const candidates = [coverPhotoUri, ...photos.flatMap((r) => [r.local_uri, r.annotated_local_uri]), ...reports.flatMap((r) => [r.local_pdf_uri, r.local_docx_uri])];
  const paths = new Set<string>();
  for (const value of candidates) {
    if (typeof value !== "string" || value.trim() === "" || paths.has(value)) continue;
    if (resolveAccountFile(value) !== null) paths.add(value);
  }
  return [...paths];
}
