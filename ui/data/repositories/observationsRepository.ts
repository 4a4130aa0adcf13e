// The observations of site meetings (table observations): reads in display
// order, open and carried-over selections, creation and change under the
// status rules, moves within a group, soft deletion.
//
// Reads never write. Display orders that are not 0..n-1 within a group
// (observations pulled without one, a new one placed after the meeting's
// greatest) still read in a stable order (creation time, then id), and a
// user's move renumbers the group without touching updated_at: rewriting
// rows as they are shown would make them newer than changes made meanwhile
// on other devices, which would then lose to them.

import type { DbAdapter, Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { notifyMutation } from "../db/mutations";
import { withTransaction } from "../db/transaction";
import { softDeleteQueued } from "./queuedWrite";
import { boundRepository, type DbSource } from "./dbSource";
import { updateMerged, type MergedUpdateTable } from "./mergedUpdate";
import { OBSERVATION_COLUMNS, mapObservationRow, observationValues, type Observation } from "./observationRecords";
import {
  OBSERVATION_ORDER,
  OPEN_OBSERVATION_STATUSES,
  normalizePriorityForStatus,
  observationGroupKey,
  type ObservationPriority,
  type ObservationStatus,
} from "./observationRules";
import { placeholders } from "./rowValues";

export type { Observation } from "./observationRecords";

export interface ObservationInput {
  projectId: string;
  meetingId?: string | null;
  lotId?: string | null;
  companyId?: string | null;
  subcategoryId?: string | null;
  rawText: string;
  formattedText?: string | null;
  status: ObservationStatus;
  priority: ObservationPriority;
  dueDate?: string | null;
  carriedFromObservationId?: string | null;
  markedDoneAtMeetingId?: string | null;
  pdfStrikethrough?: boolean;
  isIncludedInReport: boolean;
  displayOrder?: number;
}

const OPEN_LIST = OPEN_OBSERVATION_STATUSES.map((s) => `'${s}'`).join(", ");

/** Writes each (id, display order) in one transaction (updated_at untouched), then announces each. */
async function writeDisplayOrders(db: DbAdapter, orders: ReadonlyArray<[string, number]>): Promise<void> {
  await withTransaction(db, async (tx) => {
    for (const [id, order] of orders) await tx.runAsync("UPDATE observations SET display_order = ? WHERE id = ?;", [order, id]);
  });
  for (const [id] of orders) notifyMutation("observation", id, "upsert");
}

const OBSERVATIONS_TABLE: MergedUpdateTable<Observation> = { table: "observations", columns: OBSERVATION_COLUMNS, values: observationValues, entity: "observation" };

/**
 * The status rules of a change: marked done at the observation's meeting when
 * it becomes done; no mark and no strikethrough unless done; the priority
 * that the status allows.
 */
function applyObservationStatusRules(next: Observation, current: Observation): void {
  if (next.status === "done" && current.status !== "done") next.markedDoneAtMeetingId = current.meetingId;
  if (next.status !== "done") {
    next.markedDoneAtMeetingId = null;
    next.pdfStrikethrough = false;
  }
  next.priority = normalizePriorityForStatus(next.priority, next.status);
}

function makeObservationsRepository(source: DbSource) {
  const list = async (sql: string, params: unknown[] = []) => (await (await source()).getAllAsync<Row>(sql, params)).map(mapObservationRow);
  // A carried copy lies in the project of the observation it continues, so
  // the look for one reads that project's rows (idx_observations_project_id),
  // not every observation of the account for each open one.
  const openWhere = (column: string) =>
    `SELECT o.* FROM observations o JOIN meetings m ON m.id = o.meeting_id WHERE o.deleted_at IS NULL AND o.${column} = ? AND o.status IN (${OPEN_LIST}) AND NOT EXISTS (SELECT 1 FROM observations c WHERE c.project_id = o.project_id AND c.carried_from_observation_id = o.id AND c.deleted_at IS NULL) ORDER BY m.number DESC, o.display_order ASC, o.created_at ASC, o.id ASC;`;

  const repo = {
    /** All live observations in display order. */
    findAll: () => list(`SELECT * FROM observations WHERE deleted_at IS NULL ${OBSERVATION_ORDER};`),
    /** The meeting's live observations in display order. */
    findByMeetingId: (meetingId: string) => list(`SELECT * FROM observations WHERE meeting_id = ? AND deleted_at IS NULL ${OBSERVATION_ORDER};`, [meetingId]),
    /** Open observations of the project not yet carried into a later meeting, latest meeting first. */
    findOpenByProjectId: (projectId: string) => list(openWhere("project_id"), [projectId]),
    /** The same for one company. */
    findOpenByCompanyId: (companyId: string) => list(openWhere("company_id"), [companyId]),
    /**
     * The observations of a meeting that the next meeting takes over: the
     * open ones, and the done ones marked done at this meeting or a later one.
     */
    async findCarryForwardFromMeetingId(meetingId: string): Promise<Observation[]> {
      const db = await source();
      const meeting = await db.getFirstAsync<Row>("SELECT number FROM meetings WHERE id = ? AND deleted_at IS NULL;", [meetingId]);
      if (!meeting) return [];
      const sourceNumber = Number(meeting.number);
      const observations = await list(`SELECT * FROM observations WHERE meeting_id = ? AND deleted_at IS NULL ${OBSERVATION_ORDER};`, [meetingId]);
      const markedIds = [...new Set(observations.map((o) => o.markedDoneAtMeetingId).filter((id): id is string => id !== null && id !== meetingId))];
      const numbers = new Map<string, number>([[meetingId, sourceNumber]]);
      if (markedIds.length > 0) {
        const rows = await db.getAllAsync<Row>(`SELECT id, number FROM meetings WHERE deleted_at IS NULL AND id IN (${placeholders(markedIds.length)});`, markedIds);
        for (const row of rows) numbers.set(String(row.id), Number(row.number));
      }
      return observations.filter((o) => {
        if ((OPEN_OBSERVATION_STATUSES as readonly string[]).includes(o.status)) return true;
        if (o.status !== "done" || o.markedDoneAtMeetingId === null) return false;
        const marked = numbers.get(o.markedDoneAtMeetingId);
        return marked !== undefined && Number.isFinite(marked) && marked >= sourceNumber;
      });
    },
    /** The live observation, or null. */
    async findById(id: string): Promise<Observation | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM observations WHERE id = ? AND deleted_at IS NULL;", [id]);
      return row ? mapObservationRow(row) : null;
    },
    /** The trimmed lot of the meeting's most recently updated live observation with a lot; null for a blank id or none. */
    async findLastUsedLotIdForMeeting(meetingId: string): Promise<string | null> {
      if ((meetingId ?? "").trim() === "") return null;
      const row = await (await source()).getFirstAsync<Row>(
        "SELECT TRIM(lot_id) AS lot_id FROM observations WHERE meeting_id = ? AND deleted_at IS NULL AND lot_id IS NOT NULL AND TRIM(lot_id) <> '' ORDER BY updated_at DESC, created_at DESC LIMIT 1;",
        [meetingId],
      );
      return row ? String(row.lot_id) : null;
    },
    /** One more than the greatest display order of the meeting's live observations, 0 when none. */
    async nextObservationDisplayOrder(meetingId: string | null): Promise<number> {
      const row = await (await source()).getFirstAsync<Row>("SELECT MAX(display_order) AS top FROM observations WHERE meeting_id IS ? AND deleted_at IS NULL;", [meetingId]);
      return row && row.top !== null && row.top !== undefined ? Number(row.top) + 1 : 0;
    },
    /** Inserts an observation under the status rules; fails with "Création observation impossible". Reported. */
    async create(input: ObservationInput): Promise<Observation> {
      const id = await newId();
      const now = nowIso();
      const meetingId = input.meetingId ?? null;
      const markedDoneAtMeetingId = input.status === "done" ? (input.markedDoneAtMeetingId ?? meetingId) : (input.markedDoneAtMeetingId ?? null);
      const displayOrder = input.displayOrder ?? (await repo.nextObservationDisplayOrder(meetingId));
      const record = {
        ...input,
        meetingId,
        markedDoneAtMeetingId,
        priority: normalizePriorityForStatus(input.priority, input.status),
        pdfStrikethrough: input.pdfStrikethrough === true,
        isIncludedInReport: input.isIncludedInReport === true,
        displayOrder,
      } as Observation;
      await (await source()).runAsync(
        `INSERT INTO observations (id, ${OBSERVATION_COLUMNS.join(", ")}, created_at, updated_at) VALUES (?, ${placeholders(OBSERVATION_COLUMNS.length)}, ?, ?);`,
        [id, ...observationValues(record), now, now],
      );
      const created = await repo.findById(id);
      if (!created) throw new Error("Création observation impossible");
      notifyMutation("observation", id, "upsert");
      return created;
    },
    /** Merges the patch over the live observation under the status rules; null when there is none. Reported. */
    update: (id: string, patch: Partial<Observation>): Promise<Observation | null> =>
      updateMerged(source, makeObservationsRepository, OBSERVATIONS_TABLE, id, patch, applyObservationStatusRules),
    /**
     * Exchanges two observations: within one group the group is renumbered
     * with the two swapped, else their display orders are exchanged. Nothing
     * happens when one is missing. updated_at is left as it is.
     */
    async swapDisplayOrder(idA: string, idB: string): Promise<void> {
      const a = await repo.findById(idA);
      const b = await repo.findById(idB);
      if (!a || !b) return;
      const db = await source();
      if (observationGroupKey(a) === observationGroupKey(b)) {
        const rows = await db.getAllAsync<Row>(
          `SELECT id FROM observations WHERE meeting_id IS ? AND lot_id IS ? AND subcategory_id IS ? AND deleted_at IS NULL ${OBSERVATION_ORDER};`,
          [a.meetingId, a.lotId, a.subcategoryId],
        );
        const ids = rows.map((r) => String(r.id));
        const ia = ids.indexOf(a.id);
        const ib = ids.indexOf(b.id);
        [ids[ia], ids[ib]] = [ids[ib], ids[ia]];
        await writeDisplayOrders(db, ids.map((id, index) => [id, index]));
        return;
      }
      await writeDisplayOrders(db, [
        [a.id, b.displayOrder],
        [b.id, a.displayOrder],
      ]);
    },
    /** Soft-deletes the observation (its photos stay). Reported. */
    softDelete: (id: string): Promise<void> => softDeleteQueued(source, "observations", "observation", id),
  };
  return repo;
}

export const observationsRepository = boundRepository(makeObservationsRepository);
