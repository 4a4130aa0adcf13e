// The view of a project's lots: every active catalogue entry with the
// project lot that matches it, then the project's own lots that match none,
// with the candidate companies and their trades.

import { DEFAULT_LOT_CATALOG_IDS, type LotCategory } from "../../data/catalog/lotCatalog";
import { matchCatalogLot } from "../../data/catalog/lotCatalogCodes";
import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import { lotsRepository, type CatalogLot, type Lot } from "../../data/repositories/lotsRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { MOE_CATEGORY_MARKER } from "../../data/rules/companyOrdering";
import { compareFrench } from "../../data/rules/frenchCollation";
import { formatLotLabel } from "../../data/rules/lotLabels";

export interface ProjectLotRow {
  /** The catalogue id, or "project_lot:<lot id>" for a project-only lot. */
  key: string;
  /** The catalogue entry; for a project-only lot one made from the lot. */
  catalogLot: CatalogLot;
  projectLotId: string | null;
  companyId: string | null;
  companyName: string | null;
  /** The project lot's number, else the catalogue code; a project-only lot's number or "". */
  lotNumber: string;
  isProjectOnly: boolean;
}

export interface ProjectLotsView {
  projectName: string;
  catalogLots: CatalogLot[];
  /** The candidate companies, by name. */
  companies: Company[];
  companyLotIds: Map<string, string[]>;
  rows: ProjectLotRow[];
}

export type AssignmentFilter = "all" | "assigned" | "unassigned";

const PROJECT_LOT_KEY = "project_lot:";
const CODE_ORDER = new Intl.Collator("fr", { numeric: true, sensitivity: "base" });

/** Chantier entries before moe ones, then by code (digits as numbers, case and accents ignored). */
export function compareCatalogLots(a: CatalogLot, b: CatalogLot): number {
  if (a.category !== b.category) return a.category === "chantier" ? -1 : 1;
  return CODE_ORDER.compare(a.code, b.code);
}

/** The marker a project lot carries in its colour field: one for moe, none for chantier. */
export function lotCategoryMarker(category: LotCategory): string | null {
  return category === "moe" ? MOE_CATEGORY_MARKER : null;
}

function projectOnlyEntry(lot: Lot): CatalogLot {
  return {
    id: `${PROJECT_LOT_KEY}${lot.id}`,
    code: lot.number ?? "PERSO",
    name: lot.name,
    category: lot.color === MOE_CATEGORY_MARKER ? "moe" : "chantier",
    displayOrder: lot.displayOrder,
    isActive: true,
    createdAt: lot.createdAt,
    updatedAt: lot.updatedAt,
  };
}

/** The name for a moe row; else the row's number (or the code) and name; an empty number gives the name alone. */
export function lotRowLabel(row: ProjectLotRow): string {
  return row.catalogLot.category === "moe" ? row.catalogLot.name : formatLotLabel(row.lotNumber ?? row.catalogLot.code, row.catalogLot.name);
}

/** The code the row shows and the panel starts from: its number, else the catalogue code. */
export function rowCode(row: ProjectLotRow): string {
  return row.lotNumber || row.catalogLot.code;
}

/** Project-only rows and custom catalogue entries can be renamed, recoded and deleted. */
export function isEditableLotRow(row: ProjectLotRow): boolean {
  return row.isProjectOnly || !DEFAULT_LOT_CATALOG_IDS.includes(row.catalogLot.id);
}

/** The company works in the entry's trade, or already holds the row. */
export function isCompanyInTrade(companyId: string, catalogLotId: string, companyLotIds: Map<string, string[]>, assignedCompanyId: string | null): boolean {
  return companyId === assignedCompanyId || (companyLotIds.get(companyId) ?? []).includes(catalogLotId);
}

/** The rows that pass the assignment filter and whose label or company contain the search. */
export function filterLotRows(rows: readonly ProjectLotRow[], filter: AssignmentFilter, search: string): ProjectLotRow[] {
  const wanted = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter === "assigned" && !row.companyId) return false;
    if (filter === "unassigned" && row.companyId) return false;
    return wanted === "" || lotRowLabel(row).toLowerCase().includes(wanted) || (row.companyName ?? "").toLowerCase().includes(wanted);
  });
}

/** The companies read, each once (a later read wins), with the live companies of the lots not among them; by name. */
async function candidateCompanies(lots: readonly Lot[], reads: readonly Company[][]): Promise<Company[]> {
  const byId = new Map<string, Company>();
  for (const list of reads) for (const company of list) byId.set(company.id, company);
  for (const lot of lots) {
    if (!lot.companyId || byId.has(lot.companyId)) continue;
    const company = await companiesRepository.findById(lot.companyId);
    if (company) byId.set(company.id, company);
  }
  return [...byId.values()].sort((a, b) => compareFrench(a.name, b.name));
}

/** The view of the project's lots; null when the project does not exist (archived ones included). */
export async function loadProjectLotsView(projectId: string): Promise<ProjectLotsView | null> {
  const project = await projectsRepository.findByIdIncludingArchived(projectId);
  if (!project) return null;
  const [catalog, lots, ...companyReads] = await Promise.all([
    lotsRepository.findAllCatalogLots(),
    lotsRepository.findByProjectId(projectId),
    companiesRepository.findParticipantsByProjectId(projectId),
    companiesRepository.findGlobalAnnuaire(),
    companiesRepository.findWithLotAssignments(),
  ]);
  const catalogLots = catalog.filter((entry) => entry.isActive);
  const companies = await candidateCompanies(lots, companyReads);
  const companyLotIds = await lotsRepository.findCatalogIdsByCompanyIds(
    companies.map((company) => company.id),
    catalogLots,
  );
  const nameOf = new Map(companies.map((company) => [company.id, company.name]));

  const attached = new Map<string, Lot>();
  const projectOnly: Lot[] = [];
  for (const lot of lots) {
    const entry = matchCatalogLot(catalogLots, lot.number, lot.name);
    if (entry) attached.set(entry.id, lot);
    else projectOnly.push(lot);
  }
  const companyOf = (lot: Lot | undefined) => {
    const companyId = lot?.companyId && nameOf.has(lot.companyId) ? lot.companyId : null;
    return { companyId, companyName: companyId ? (nameOf.get(companyId) ?? null) : null };
  };
  const catalogRows = [...catalogLots].sort(compareCatalogLots).map((entry): ProjectLotRow => {
    const lot = attached.get(entry.id);
    return { key: entry.id, catalogLot: entry, projectLotId: lot?.id ?? null, ...companyOf(lot), lotNumber: lot?.number ?? entry.code, isProjectOnly: false };
  });
  const projectOnlyRows = projectOnly.map((lot): ProjectLotRow => {
    const entry = projectOnlyEntry(lot);
    return { key: entry.id, catalogLot: entry, projectLotId: lot.id, ...companyOf(lot), lotNumber: lot.number ?? "", isProjectOnly: true };
  });
  return { projectName: project.name, catalogLots, companies, companyLotIds, rows: [...catalogRows, ...projectOnlyRows] };
}
