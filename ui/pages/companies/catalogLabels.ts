// How the company and lot pages name catalogue entries, and where a new
// entry of a category takes its place.

import type { LotCategory } from "../../data/catalog/lotCatalog";
import type { CatalogLot } from "../../data/repositories/lotsRepository";
import { formatLotLabel, visibleLotNumber } from "../../data/rules/lotLabels";

/** The name for a moe entry; else its code and name ("01 - VRD"), a custom "PERSO_" code not shown. */
export function catalogEntryLabel(entry: Pick<CatalogLot, "code" | "name" | "category">): string {
  return entry.category === "moe" ? entry.name : formatLotLabel(entry.code, entry.name);
}

/** The short chip of an entry: the name for a moe entry, else its visible code, else its name. */
export function catalogChipLabel(entry: Pick<CatalogLot, "code" | "name" | "category">): string {
  return entry.category === "moe" ? entry.name : (visibleLotNumber(entry.code) ?? entry.name);
}

/** 1 plus the largest display order of the category's entries (0 when none or all lower). */
export function nextCatalogDisplayOrder(catalog: readonly CatalogLot[], category: LotCategory): number {
  return 1 + Math.max(0, ...catalog.filter((entry) => entry.category === category).map((entry) => entry.displayOrder));
}

/** "Chantier"/"MOE" wording of the two categories in the forms' selects. */
export const LOT_CATEGORY_OPTIONS: ReadonlyArray<{ value: LotCategory; label: string }> = [
  { value: "chantier", label: "Entreprise (lot chantier)" },
  { value: "moe", label: "Intervenants MOE/MOA" },
];
