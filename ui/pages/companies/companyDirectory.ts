// The directory and catalogue tabs of the companies page: their orders,
// searches, lot chips and catalogue rows.

import { DEFAULT_LOT_CATALOG_IDS } from "../../data/catalog/lotCatalog";
import type { Company } from "../../data/repositories/companiesRepository";
import type { CatalogLot } from "../../data/repositories/lotsRepository";
import { catalogChipLabel, catalogEntryLabel } from "./catalogLabels";

// Default strength: base letters decide, accents then case only break ties.
const NAME_ORDER = new Intl.Collator("fr");
const CODE_ORDER = new Intl.Collator("fr", { numeric: true });

/** The most chips a directory row shows before "+n". */
export const SHOWN_CHIPS = 4;

const lowered = (text: string) => text.trim().toLowerCase();

/** The companies by name, kept when their name, contact, city, e-mail or phone contain the search. */
export function directoryCompanies(companies: readonly Company[], search: string): Company[] {
  const wanted = lowered(search);
  const sorted = [...companies].sort((a, b) => NAME_ORDER.compare(a.name, b.name));
  if (wanted === "") return sorted;
  return sorted.filter((company) =>
    [company.name, company.contactName, company.city, company.email, company.phone]
      .filter((text): text is string => Boolean(text))
      .join(" ")
      .toLowerCase()
      .includes(wanted),
  );
}

/** "Contact · Ville" from the non-empty ones, else "—". */
export function companyContactLine(company: Pick<Company, "contactName" | "city">): string {
  return [company.contactName, company.city].filter((text) => text && text.trim() !== "").join(" · ") || "—";
}

/** The chips of the linked entries in catalogue order: the first four, and how many more there are. */
export function companyLotChips(catalog: readonly CatalogLot[], linkedIds: readonly string[]): { shown: string[]; more: number } {
  const linked = catalog.filter((entry) => linkedIds.includes(entry.id)).map(catalogChipLabel);
  return { shown: linked.slice(0, SHOWN_CHIPS), more: Math.max(0, linked.length - SHOWN_CHIPS) };
}

export interface CatalogTableRow {
  id: string;
  code: string;
  label: string;
  category: "MOE" | "Chantier";
  builtIn: boolean;
}

/** The catalogue by code (digits as numbers), kept when the label or the code contains the search. */
export function catalogTableRows(catalog: readonly CatalogLot[], search: string): CatalogTableRow[] {
  const wanted = lowered(search);
  return [...catalog]
    .sort((a, b) => CODE_ORDER.compare(a.code, b.code))
    .map((entry) => ({
      id: entry.id,
      code: entry.code,
      label: catalogEntryLabel(entry),
      category: entry.category === "moe" ? ("MOE" as const) : ("Chantier" as const),
      builtIn: DEFAULT_LOT_CATALOG_IDS.includes(entry.id),
    }))
    .filter((row) => wanted === "" || row.label.toLowerCase().includes(wanted) || row.code.toLowerCase().includes(wanted));
}
