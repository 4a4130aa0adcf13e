// The owner lot of a project (the lot numbered MOA) and the catalogue's
// owner entry, through which the project owner is listed among the
// project's lots and participants.

import { lotsRepository, type CatalogLot, type Lot } from "../../data/repositories/lotsRepository";

const OWNER_CODE = "MOA";
const OWNER_WORD = "ouvrage";

/** Accented letters decomposed and their marks removed, trimmed, lower-cased. */
export function foldText(text: string | null | undefined): string {
  return (text ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").trim().toLowerCase();
}

/** A lot numbered MOA (any case or accent), or whose name holds "ouvrage". */
export function isProjectOwnerLot(lot: Pick<Lot, "number" | "name">): boolean {
  return foldText(lot.number).toUpperCase() === OWNER_CODE || foldText(lot.name).includes(OWNER_WORD);
}

interface OwnerEntryMatch {
  code(entry: CatalogLot): string;
  name(entry: CatalogLot): string;
}

/** As the owner picker compares: the code upper-cased, the name lower-cased. */
export const PICKER_OWNER_MATCH: OwnerEntryMatch = { code: (entry) => entry.code.toUpperCase(), name: (entry) => entry.name.toLowerCase() };

/** As the owner lot is assigned: the trimmed code upper-cased, the name folded. */
export const LOT_OWNER_MATCH: OwnerEntryMatch = { code: (entry) => entry.code.trim().toUpperCase(), name: (entry) => foldText(entry.name) };

/** The first moe entry coded MOA, else the first moe entry whose name holds "ouvrage"; null when there is none. */
export function findOwnerCatalogEntry(entries: readonly CatalogLot[], match: OwnerEntryMatch): CatalogLot | null {
  const moe = entries.filter((entry) => entry.category === "moe");
  return moe.find((entry) => match.code(entry) === OWNER_CODE) ?? moe.find((entry) => match.name(entry).includes(OWNER_WORD)) ?? null;
}

/**
 * Makes the project's owner lot point at the company (none clears it): the
 * first owner lot in lot order gets the company when it differs; without an
 * owner lot and with a company, a lot is created from the catalogue's owner
 * entry (or numbered MOA and named "Maître d'ouvrage" without one). The lot
 * is never deleted. Fails with the repository's error.
 */
export async function assignProjectOwnerLot(projectId: string, companyId: string | null): Promise<void> {
  const lots = await lotsRepository.findByProjectId(projectId);
  const ownerLot = lots.find(isProjectOwnerLot);
  if (ownerLot) {
    if ((ownerLot.companyId ?? null) !== companyId) await lotsRepository.update(ownerLot.id, { companyId });
    return;
  }
  if (companyId === null) return;
  const entry = findOwnerCatalogEntry(await lotsRepository.findAllCatalogLots(), LOT_OWNER_MATCH);
  await lotsRepository.create({
    projectId,
    companyId,
    number: entry?.code ?? OWNER_CODE,
    name: entry?.name ?? "Maître d'ouvrage",
    displayOrder: entry ? entry.displayOrder : 1 + Math.max(0, ...lots.map((lot) => lot.displayOrder)),
    color: null,
  });
}
