// What SQLite plans for the statements a repository read sends: a recording
// handle to run the read through, and the plan's full scans made again for
// each row of an outer query (a correlated subquery that reads a whole table).

import type { DbAdapter, Row } from "../db/dbAdapter";

export interface RecordedQuery {
  sql: string;
  params: unknown[];
}

/** A handle that runs every statement on `db` and records each select it sends. */
export function recordingSelects(db: DbAdapter): { handle: DbAdapter; queries: RecordedQuery[] } {
  const queries: RecordedQuery[] = [];
  const handle: DbAdapter = {
    ...db,
    getFirstAsync: <T = Row>(sql: string, ...params: unknown[]) => (queries.push({ sql, params: params.flat() }), db.getFirstAsync<T>(sql, ...params)),
    getAllAsync: <T = Row>(sql: string, ...params: unknown[]) => (queries.push({ sql, params: params.flat() }), db.getAllAsync<T>(sql, ...params)),
  };
  return { handle, queries };
}

interface PlanRow {
  id: number;
  parent: number;
  detail: string;
}

/** The plan's lines as "detail", indented by depth. */
export async function queryPlan(db: DbAdapter, { sql, params }: RecordedQuery): Promise<PlanRow[]> {
  const rows = await db.getAllAsync<Row>(`EXPLAIN QUERY PLAN ${sql}`, params);
  return rows.map((row) => ({ id: Number(row.id), parent: Number(row.parent), detail: String(row.detail) }));
}

/**
 * The full scans (a table or a whole index read) inside a correlated
 * subquery of the plan: each runs again for every row of the query around it.
 */
export function correlatedScans(plan: readonly PlanRow[]): string[] {
  const byId = new Map(plan.map((row) => [row.id, row]));
  const insideCorrelated = (row: PlanRow): boolean => {
    for (let up = byId.get(row.parent); up; up = byId.get(up.parent)) if (up.detail.startsWith("CORRELATED")) return true;
    return false;
  };
  return plan.filter((row) => /^SCAN /.test(row.detail) && insideCorrelated(row)).map((row) => row.detail);
}
