// The OPR sessions of a project, as the project pages list and count them.

import { getDb } from "../data/account/accountDb";
import type { Row } from "../data/db/dbAdapter";
import { textOrNull } from "../data/repositories/rowValues";

export interface OprSessionSummary {
  id: string;
  projectId: string;
  sequence: number;
  reference: string;
  title: string | null;
  status: string;
}

/**
 * The project's live OPR sessions, highest sequence first. A blank id fails
 * with "Le chantier est obligatoire."; a read fails with the database's error.
 */
export async function listOprSessions(projectId: string): Promise<OprSessionSummary[]> {
  const id = projectId.trim();
  if (id === "") throw new Error("Le chantier est obligatoire.");
  const db = await getDb();
  const rows = await db.getAllAsync<Row>(
    "SELECT id, project_id, sequence, reference, title, status FROM opr_sessions WHERE project_id = ? AND deleted_at IS NULL ORDER BY sequence DESC;",
    [id],
  );
  return rows.map((row) => ({
    id: String(row.id),
    projectId: String(row.project_id),
    sequence: Number(row.sequence),
    reference: String(row.reference),
    title: textOrNull(row.title),
    status: String(row.status),
  }));
}
