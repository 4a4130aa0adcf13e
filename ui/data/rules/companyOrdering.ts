// The participant group of a project lot (owner side, project management,
// enterprises), lot sort keys and the order of a project's companies in the
// attendance list. Pure functions.

import { foldForMatch } from "./attendeeDedupe";
import { compareFrench, compareNumbers } from "./frenchCollation";

export type ParticipantGroup = "moa" | "moe" | "enterprise";

/** Stored in a project lot's color to say that it was made from a catalogue entry of category moe. */
export const MOE_CATEGORY_MARKER = "__cv_cat:moe";

/** The largest safe integer: the key of what has none, after every real key. */
export const NO_SORT_KEY = Number.MAX_SAFE_INTEGER;

export interface GroupedLot {
  companyId?: string | null;
  number?: string | null;
  name?: string | null;
  color?: string | null;
  displayOrder?: number | null;
}

/** moa 0, moe 1, anything else 2. */
export function participantGroupRank(group: string): number {
  return group === "moa" ? 0 : group === "moe" ? 1 : 2;
}

/** The group of a lot: the moe marker first, then its folded number and name. */
export function lotParticipantGroup(lot: GroupedLot): ParticipantGroup {
  if (lot.color === MOE_CATEGORY_MARKER) return "moe";
  const n = foldForMatch(lot.number);
  const m = foldForMatch(lot.name);
  if (n === "MOA" || m.includes("MAITRE D OUVRAGE")) return "moa";
  if (n === "MOE" || n === "CSPS" || n === "GEOMETRE" || n.includes("BET")) return "moe";
  if (["MAITRE D OEUVRE", "PILOTAGE", "BET", "ARCHITECTE", "BUREAU DE CONTROLE", "GEOMETRE", "COORDONNATEUR SPS"].some((word) => m.includes(word))) return "moe";
  return "enterprise";
}

/** The first run of 1 to 4 digits of the trimmed number, in base 10; null when there is none. */
export function parseLotNumber(number: string | null | undefined): number | null {
  const match = /[0-9]{1,4}/.exec((number ?? "").trim());
  return match ? Number.parseInt(match[0], 10) : null;
}

/** The lot's number, else its finite display order, else no key. */
export function lotSortKey(lot: GroupedLot): number {
  const parsed = parseLotNumber(lot.number);
  if (parsed !== null) return parsed;
  return typeof lot.displayOrder === "number" && Number.isFinite(lot.displayOrder) ? lot.displayOrder : NO_SORT_KEY;
}

/** The smallest key among the enterprise lots; no key when there is none. */
export function minEnterpriseLotSortKey(lots: readonly GroupedLot[]): number {
  return lots.filter((lot) => lotParticipantGroup(lot) === "enterprise").reduce((min, lot) => Math.min(min, lotSortKey(lot)), NO_SORT_KEY);
}

/** The group of a company from its lots (an owner lot wins), else from its trade. */
export function companyParticipantGroup(trade: string | null | undefined, lots: readonly GroupedLot[]): ParticipantGroup {
  const groups = lots.map(lotParticipantGroup);
  if (groups.includes("moa")) return "moa";
  if (groups.includes("moe")) return "moe";
  const t = foldForMatch(trade);
  if (t.includes("MOA") || t.includes("MAITRE D OUVRAGE")) return "moa";
  if (t.includes("MOE") || t.includes("MAITRE D OEUVRE") || t.includes("PILOTAGE")) return "moe";
  return "enterprise";
}

/** A new list of the companies: by group, then by their first enterprise lot, then by name. */
export function sortCompaniesByGroup<T extends { id: string; name: string; trade?: string | null }>(companies: readonly T[], lots: readonly GroupedLot[]): T[] {
  const byCompany = new Map<string, GroupedLot[]>();
  for (const lot of lots) if (lot.companyId) byCompany.set(lot.companyId, [...(byCompany.get(lot.companyId) ?? []), lot]);
  const keyed = companies.map((company) => {
    const own = byCompany.get(company.id) ?? [];
    return { company, rank: participantGroupRank(companyParticipantGroup(company.trade, own)), lotKey: minEnterpriseLotSortKey(own) };
  });
  keyed.sort((a, b) => a.rank - b.rank || compareNumbers(a.lotKey, b.lotKey) || compareFrench(a.company.name, b.company.name));
  return keyed.map((entry) => entry.company);
}

/** The lots, those matching an active moe catalogue entry (code and name, else name) carrying the marker as new copies. */
export function applyLotCatalogCategories<T extends GroupedLot>(lots: readonly T[], catalogue: ReadonlyArray<{ code: string; name: string; category: string; isActive: boolean }>): T[] {
  if (catalogue.length === 0) return [...lots];
  const active = catalogue.filter((entry) => entry.isActive);
  return lots.map((lot) => {
    if (lot.color === MOE_CATEGORY_MARKER) return lot;
    const number = lot.number ?? "";
    const entry = active.find((e) => e.code === number && e.name === lot.name) ?? active.find((e) => e.name === lot.name);
    return entry?.category === "moe" ? { ...lot, color: MOE_CATEGORY_MARKER } : lot;
  });
}

/** What the orderings of a report's participants read of each line. */
export interface OrderedParticipant {
  participantGroup: string;
  /** `minEnterpriseLotSortKey` of the company's lots. */
  enterpriseLotSortOrder: number;
  companyName: string;
  name: string;
}

/** A new list of the participants: by group, then company name, then name. */
export function sortAttendeesByGroup<T extends Pick<OrderedParticipant, "participantGroup" | "companyName" | "name">>(participants: readonly T[]): T[] {
  return [...participants].sort(
    (a, b) => participantGroupRank(a.participantGroup) - participantGroupRank(b.participantGroup) || compareFrench(a.companyName, b.companyName) || compareFrench(a.name, b.name),
  );
}

/** A new list of the enterprise participants: by their first lot, then company name, then name. */
export function sortEnterpriseAttendees<T extends Pick<OrderedParticipant, "enterpriseLotSortOrder" | "companyName" | "name">>(participants: readonly T[]): T[] {
  return [...participants].sort(
    (a, b) => compareNumbers(a.enterpriseLotSortOrder, b.enterpriseLotSortOrder) || compareFrench(a.companyName, b.companyName) || compareFrench(a.name, b.name),
  );
}
