// The one access path to the project lots (table lots), the lot catalogue
// (lot_catalog) and the reading of company-lot links (company_lots).

import type { DbAdapter, Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { DEFAULT_LOT_CATALOG_IDS, type LotCategory } from "../catalog/lotCatalog";
import { matchCatalogLot } from "../catalog/lotCatalogCodes";
import { notifyMutation, notifyMutations } from "../db/mutations";
import { withRowUpdate } from "../db/serial";
import { withTransaction } from "../db/transaction";
import { moveCatalogCode } from "../catalog/catalogCodeCascade";
import { readLinks, removeLinks } from "./companyLotLinks";
import { softDeleteQueued } from "./queuedWrite";
import { boundRepository, type DbSource } from "./dbSource";
import { updateMerged, type MergedUpdateTable } from "./mergedUpdate";
import { ensureLotCatalogTables, seedLotCatalog } from "../catalog/lotCatalogTables";
import { CATALOG_ORDER_SQL, LOT_ORDER_SQL, mapCatalogLotRow, mapLotRow, type CatalogLot, type Lot } from "./lotRecords";
import { orNull, placeholders } from "./rowValues";
import { syncQueueRepository } from "../sync/syncQueueRepository";

export type { CatalogLot, Lot } from "./lotRecords";

export interface LotInput {
  projectId: string;
  companyId?: string | null;
  number?: string | null;
  name: string;
  displayOrder: number;
  color?: string | null;
}

export interface CatalogLotChanges {
  code?: string;
  name?: string;
  category?: LotCategory;
  displayOrder?: number;
  isActive?: boolean;
}

const LOTS_TABLE: MergedUpdateTable<Lot> = {
  table: "lots",
  columns: ["project_id", "company_id", "number", "name", "display_order", "color"],
  values: (l) => [l.projectId, orNull(l.companyId), orNull(l.number), l.name, l.displayOrder, orNull(l.color)],
  entity: "lot",
};

function makeLotsRepository(source: DbSource) {
  const readCatalogLot = async (db: DbAdapter, id: string): Promise<CatalogLot | null> => {
    const row = await db.getFirstAsync<Row>("SELECT * FROM lot_catalog WHERE id = ?;", [id]);
    return row ? mapCatalogLotRow(row) : null;
  };

  const repo = {
    /** Every live lot of every project, in lot order. */
    async findAll(): Promise<Lot[]> {
      const rows = await (await source()).getAllAsync<Row>(`SELECT * FROM lots WHERE deleted_at IS NULL ${LOT_ORDER_SQL};`);
      return rows.map(mapLotRow);
    },
    /** The live lots of the project, in lot order. */
    async findByProjectId(projectId: string): Promise<Lot[]> {
      const rows = await (await source()).getAllAsync<Row>(`SELECT * FROM lots WHERE project_id = ? AND deleted_at IS NULL ${LOT_ORDER_SQL};`, [projectId]);
      return rows.map(mapLotRow);
    },
    /** The live lot, or null. */
    async findById(id: string): Promise<Lot | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM lots WHERE id = ? AND deleted_at IS NULL;", [id]);
      return row ? mapLotRow(row) : null;
    },
    /** Inserts a lot; fails with "Création lot impossible" when it cannot be read back. Reported. */
    async create(input: LotInput): Promise<Lot> {
      const db = await source();
      const id = await newId();
      const now = nowIso();
      await db.runAsync(
        "INSERT INTO lots (id, project_id, company_id, number, name, display_order, color, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);",
        [id, input.projectId, orNull(input.companyId), orNull(input.number), input.name, input.displayOrder, orNull(input.color), now, now],
      );
      const lot = await repo.findById(id);
      if (!lot) throw new Error("Création lot impossible");
      notifyMutation("lot", id, "upsert");
      return lot;
    },
    /** Merges the changes over the live lot and stamps it; null (nothing written) when there is none. Reported. */
    update: (id: string, changes: Partial<Lot>): Promise<Lot | null> => updateMerged(source, makeLotsRepository, LOTS_TABLE, id, changes),
    /** Soft-deletes the lot (nothing else changes). Reported, even for an unknown id. */
    softDelete: (id: string): Promise<void> => softDeleteQueued(source, "lots", "lot", id),
    /** The catalogue ids linked to the company, explicitly or through its live lots. */
    async findCatalogIdsForCompany(companyId: string, catalogue?: CatalogLot[]): Promise<string[]> {
      return (await repo.findCatalogIdsByCompanyIds([companyId], catalogue)).get(companyId) ?? [];
    },
    /**
     * Each requested company's catalogue ids: its company_lots links first,
     * then the active entries that its live lots match by code and name or name.
     */
    async findCatalogIdsByCompanyIds(companyIds: string[], catalogue?: CatalogLot[]): Promise<Map<string, string[]>> {
      const result = new Map<string, string[]>();
      if (companyIds.length === 0) return result;
      const entries = catalogue ?? (await repo.findAllCatalogLots());
      const sets = new Map<string, Set<string>>(companyIds.map((id) => [id, new Set<string>()]));
      const db = await source();
      const marks = placeholders(companyIds.length);
      const links = await db.getAllAsync<Row>(`SELECT company_id, lot_catalog_id FROM company_lots WHERE company_id IN (${marks});`, companyIds);
      for (const link of links) sets.get(String(link.company_id))?.add(String(link.lot_catalog_id));
      const lots = await db.getAllAsync<Row>(`SELECT DISTINCT company_id, number, name FROM lots WHERE company_id IN (${marks}) AND deleted_at IS NULL;`, companyIds);
      for (const lot of lots) {
        const match = matchCatalogLot(entries, lot.number as string | null, lot.name as string | null);
        if (match) sets.get(String(lot.company_id))?.add(match.id);
      }
      for (const [id, set] of sets) result.set(id, [...set]);
      return result;
    },
    /** The active catalogue entries in catalogue order, after ensuring the tables and the built-in entries. */
    async findAllCatalogLots(): Promise<CatalogLot[]> {
      const db = await source();
      await ensureLotCatalogTables(db);
      await seedLotCatalog(db);
      const rows = await db.getAllAsync<Row>(`SELECT * FROM lot_catalog WHERE is_active = 1 ${CATALOG_ORDER_SQL};`);
      return rows.map(mapCatalogLotRow);
    },
    /** Adds an active entry; a taken code fails with the database's error. Reported. */
    async createCatalogLot(code: string, name: string, category: LotCategory, displayOrder: number): Promise<CatalogLot> {
      const db = await source();
      await ensureLotCatalogTables(db);
      const id = await newId();
      const now = nowIso();
      await db.runAsync(
        "INSERT INTO lot_catalog (id, code, name, category, display_order, is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?);",
        [id, code, name, category, displayOrder, now, now],
      );
      const entry = await readCatalogLot(db, id);
      if (!entry) throw new Error("Création du lot au catalogue impossible");
      notifyMutation("lot_catalog", id, "upsert");
      return entry;
    },
    /** Changes the given fields of an entry (project lots untouched); null when the id is not in the catalogue. */
    async updateCatalogLot(id: string, changes: CatalogLotChanges): Promise<CatalogLot | null> {
      return withRowUpdate(await source(), async (db) => {
        await ensureLotCatalogTables(db);
        const current = await readCatalogLot(db, id);
        if (!current) return null;
        const isActive = typeof changes.isActive === "boolean" ? changes.isActive : current.isActive;
        await db.runAsync("UPDATE lot_catalog SET code = ?, name = ?, category = ?, display_order = ?, is_active = ?, updated_at = ? WHERE id = ?;", [
          changes.code ?? current.code,
          changes.name ?? current.name,
          changes.category ?? current.category,
          changes.displayOrder ?? current.displayOrder,
          isActive ? 1 : 0,
          nowIso(),
          id,
        ]);
        const entry = await readCatalogLot(db, id);
        if (entry) notifyMutation("lot_catalog", id, "upsert");
        return entry;
      });
    },
    /**
     * Gives the entry a new code, carried to the project lots and shifting
     * numeric codes in the way; reports every renumbered active entry of the
     * category. Null when the id is not in the catalogue.
     */
    async updateCatalogLotCodeWithCascade(id: string, newCode: string): Promise<CatalogLot | null> {
      return withRowUpdate(await source(), async (db) => {
        await ensureLotCatalogTables(db);
        const outcome = await moveCatalogCode(db, id, newCode);
        if (outcome.kind === "missing") return null;
        const entry = await readCatalogLot(db, id);
        if (outcome.kind === "moved") for (const renumbered of outcome.renumberedIds) notifyMutation("lot_catalog", renumbered, "upsert");
        return entry;
      });
    },
    /**
     * Retires an entry and removes its company links, each change queued in
     * the same transaction and reported (the links as deletes); built-in
     * entries are refused. Null when the id is unknown.
     */
    async deactivateCatalogLot(id: string): Promise<CatalogLot | null> {
      const db = await source();
      await ensureLotCatalogTables(db);
      if (!(await readCatalogLot(db, id))) return null;
      if (DEFAULT_LOT_CATALOG_IDS.includes(id)) throw new Error("Ce corps d'état fait partie du catalogue par défaut et ne peut pas être supprimé.");
      const removedLinks = await withTransaction(db, async (tx) => {
        await tx.runAsync("UPDATE lot_catalog SET is_active = 0, updated_at = ? WHERE id = ?;", [nowIso(), id]);
        await syncQueueRepository.using(tx).queueAll([{ entity: "lot_catalog", entityId: id, operation: "delete" }]);
        return removeLinks(tx, await readLinks(tx, "lot_catalog_id", id));
      });
      notifyMutation("lot_catalog", id, "delete");
      notifyMutations(removedLinks);
      return readCatalogLot(db, id);
    },
  };
  return repo;
}

export const lotsRepository = boundRepository(makeLotsRepository);
