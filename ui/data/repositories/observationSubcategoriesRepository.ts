// The user's subdivisions of a project's observations (table
// observation_subcategories), general or per lot. The table stays on this
// machine: no write is reported to the mutation hook.

import type { Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { withTransaction } from "../db/transaction";
import { boundRepository, updateInOneStep, type DbSource } from "./dbSource";
import { numberOr, textOrNull } from "./rowValues";

export interface ObservationSubcategory {
  id: string;
  projectId: string;
  lotId: string | null;
  name: string;
  displayOrder: number;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export interface SubcategoryInput {
  projectId: string;
  lotId?: string | null;
  name: string;
  displayOrder?: number;
}

export function mapSubcategoryRow(row: Row): ObservationSubcategory {
  return {
    id: String(row.id),
    projectId: String(row.project_id),
    lotId: textOrNull(row.lot_id),
    name: String(row.name ?? ""),
    displayOrder: numberOr(row.display_order, 0),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  };
}

const NAME_REQUIRED = "Le nom de la sous-catégorie est obligatoire";

function makeObservationSubcategoriesRepository(source: DbSource) {
  const list = async (sql: string, params: unknown[]) => (await (await source()).getAllAsync<Row>(sql, params)).map(mapSubcategoryRow);
  const repo = {
    /** The project's live subcategories: general first, then by lot, order, name, id. */
    findByProjectId: (projectId: string) =>
      list(
        "SELECT * FROM observation_subcategories WHERE project_id = ? AND deleted_at IS NULL ORDER BY (lot_id IS NOT NULL) ASC, lot_id ASC, display_order ASC, name COLLATE NOCASE ASC, id ASC;",
        [projectId],
      ),
    /** The live subcategories of the project and lot (null: general), by order, name, id. */
    findByProjectAndLot: (projectId: string, lotId: string | null) =>
      list("SELECT * FROM observation_subcategories WHERE project_id = ? AND lot_id IS ? AND deleted_at IS NULL ORDER BY display_order ASC, name COLLATE NOCASE ASC, id ASC;", [
        projectId,
        lotId ?? null,
      ]),
    /** The live row, or null. */
    async findById(id: string): Promise<ObservationSubcategory | null> {
      return (await list("SELECT * FROM observation_subcategories WHERE id = ? AND deleted_at IS NULL;", [id]))[0] ?? null;
    },
    /** One more than the greatest order of the live subcategories of the project and lot, 0 when none. */
    async nextSubcategoryOrder(projectId: string, lotId: string | null): Promise<number> {
      const row = await (await source()).getFirstAsync<Row>("SELECT MAX(display_order) AS top FROM observation_subcategories WHERE project_id = ? AND lot_id IS ? AND deleted_at IS NULL;", [
        projectId,
        lotId ?? null,
      ]);
      return row && row.top !== null && row.top !== undefined ? Number(row.top) + 1 : 0;
    },
    /** Inserts a subcategory with its name trimmed; fails on a blank name or when it cannot be read back. */
    async create(input: SubcategoryInput): Promise<ObservationSubcategory> {
      const name = (input.name ?? "").trim();
      if (name === "") throw new Error(NAME_REQUIRED);
      const lotId = input.lotId ?? null;
      const displayOrder = input.displayOrder ?? (await repo.nextSubcategoryOrder(input.projectId, lotId));
      const id = await newId();
      const now = nowIso();
      await (await source()).runAsync(
        "INSERT INTO observation_subcategories (id, project_id, lot_id, name, display_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?);",
        [id, input.projectId, lotId, name, displayOrder, now, now],
      );
      const created = await repo.findById(id);
      if (!created) throw new Error("Création sous-catégorie impossible");
      return created;
    },
    /** Changes the name (trimmed) and order; project and lot never change. Null when there is no live row. */
    update(id: string, patch: { name?: string; displayOrder?: number }): Promise<ObservationSubcategory | null> {
      return updateInOneStep(source, makeObservationSubcategoriesRepository, async (own, db) => {
        const current = await own.findById(id);
        if (!current) return null;
        const name = patch.name !== undefined ? (patch.name ?? "").trim() : current.name;
        if (name === "") throw new Error(NAME_REQUIRED);
        await db.runAsync("UPDATE observation_subcategories SET name = ?, display_order = ?, updated_at = ? WHERE id = ?;", [
          name,
          patch.displayOrder ?? current.displayOrder,
          nowIso(),
          id,
        ]);
        return own.findById(id);
      });
    },
    /** Soft-deletes the subcategory and clears it from the live observations that name it. */
    async softDelete(id: string): Promise<void> {
      const now = nowIso();
      await withTransaction(await source(), async (tx) => {
        await tx.runAsync("UPDATE observation_subcategories SET deleted_at = ?, updated_at = ? WHERE id = ?;", [now, now, id]);
        await tx.runAsync("UPDATE observations SET subcategory_id = NULL, updated_at = ? WHERE subcategory_id = ? AND deleted_at IS NULL;", [now, id]);
      });
    },
  };
  return repo;
}

export const observationSubcategoriesRepository = boundRepository(makeObservationSubcategoriesRepository);
