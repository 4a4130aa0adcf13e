// The writes of the project lots page: a lot's definition, its assignment,
// a new project-only or catalogue lot, and the deletion of a lot.

import { DEFAULT_LOT_CATALOG_IDS, type LotCategory } from "../../data/catalog/lotCatalog";
import { lotsRepository, type CatalogLot, type Lot } from "../../data/repositories/lotsRepository";
import { parseLotNumber } from "../../data/rules/companyOrdering";
import { nextCatalogDisplayOrder } from "../companies/catalogLabels";
import { lotCategoryMarker, rowCode, type ProjectLotRow, type ProjectLotsView } from "./projectLotsView";

/** Updates the project lot; a lot gone meanwhile is a failure rather than a silent no-op. */
async function updateProjectLot(id: string, changes: Partial<Lot>): Promise<void> {
  if ((await lotsRepository.update(id, changes)) === null) throw new Error("Ce lot n'existe plus.");
}

/** The lot's new name, number, marker and, when the code holds a number, display order. */
function definitionChanges(name: string, code: string, category: LotCategory): Partial<Lot> {
  const order = parseLotNumber(code);
  return { name, number: code, color: lotCategoryMarker(category), ...(order === null ? {} : { displayOrder: order }) };
}

/** Renames, recodes or recategorises a project-only row or a custom catalogue entry (with its project lot). */
export async function updateLotDefinition(row: ProjectLotRow, name: string, code: string, category: LotCategory): Promise<void> {
  if (name.trim() === "") throw new Error("Nom du lot obligatoire");
  if (code.trim() === "") throw new Error("Code obligatoire");
  if (row.isProjectOnly) {
    if (row.projectLotId) await updateProjectLot(row.projectLotId, definitionChanges(name, code, category));
    return;
  }
  if (DEFAULT_LOT_CATALOG_IDS.includes(row.catalogLot.id)) throw new Error("Ce lot catalogue ne peut pas être modifié.");
  await lotsRepository.updateCatalogLot(row.catalogLot.id, { name, category });
  if (code !== row.catalogLot.code) await lotsRepository.updateCatalogLotCodeWithCascade(row.catalogLot.id, code);
  if (row.projectLotId) await updateProjectLot(row.projectLotId, definitionChanges(name, code, category));
}

/** Gives the row's lot its company and number for the project, creating the project lot for an unused catalogue entry. */
export async function saveLotAssignment(projectId: string, row: ProjectLotRow, companyId: string | null, code: string, name?: string): Promise<void> {
  const lotName = (name ?? row.catalogLot.name).trim();
  if (lotName === "") throw new Error("Nom du lot obligatoire");
  const parsed = parseLotNumber(code);
  const displayOrder = parsed ?? (row.isProjectOnly ? undefined : row.catalogLot.displayOrder);
  const fields = { companyId, number: code, name: lotName, color: lotCategoryMarker(row.catalogLot.category), ...(displayOrder === undefined ? {} : { displayOrder }) };
  if (row.projectLotId) return updateProjectLot(row.projectLotId, fields);
  await lotsRepository.create({ projectId, ...fields, displayOrder: displayOrder ?? row.catalogLot.displayOrder });
}

/** The row that a changed definition now lies on: same key, else same name and code, else the row as it was. */
export function findRowAgain(view: ProjectLotsView, row: ProjectLotRow, name: string, code: string): ProjectLotRow {
  return (
    view.rows.find((other) => other.key === row.key) ??
    view.rows.find((other) => other.catalogLot.name === name && rowCode(other) === code) ??
    row
  );
}

export interface NewLot {
  name: string;
  code: string;
  category: LotCategory;
}

/** A lot of this project only, with no company, after the project's other lots; refuses a code the project already uses. */
export async function createProjectOnlyLot(projectId: string, lots: readonly Lot[], lot: NewLot): Promise<void> {
  const code = lot.code.trim();
  if (lots.some((other) => (other.number ?? "").trim().toLowerCase() === code.toLowerCase())) throw new Error("Ce code est déjà utilisé sur ce chantier.");
  await lotsRepository.create({
    projectId,
    companyId: null,
    number: code,
    name: lot.name.trim(),
    displayOrder: 1 + Math.max(0, ...lots.map((other) => other.displayOrder)),
    color: lotCategoryMarker(lot.category),
  });
}

/**
 * A new catalogue entry at the end of its category, given its code through
 * the catalogue's cascade; when the cascade fails the entry is retired
 * again and the cascade's failure is passed on.
 */
export async function createGlobalCatalogLot(catalog: readonly CatalogLot[], lot: NewLot): Promise<void> {
  const entry = await lotsRepository.createCatalogLot(`__TMP_NEW_LOT__${Date.now()}`, lot.name.trim(), lot.category, nextCatalogDisplayOrder(catalog, lot.category));
  try {
    await lotsRepository.updateCatalogLotCodeWithCascade(entry.id, lot.code.trim());
  } catch (failure) {
    await lotsRepository.deactivateCatalogLot(entry.id);
    throw failure;
  }
}

/** Removes a project-only lot from the project or retires a custom catalogue entry; built-in entries are refused. */
export async function deleteLotRow(row: ProjectLotRow): Promise<void> {
  if (row.isProjectOnly && row.projectLotId) return lotsRepository.softDelete(row.projectLotId);
  if (!row.isProjectOnly && !DEFAULT_LOT_CATALOG_IDS.includes(row.catalogLot.id)) {
    await lotsRepository.deactivateCatalogLot(row.catalogLot.id);
    return;
  }
  throw new Error("Ce lot ne peut pas être supprimé.");
}
