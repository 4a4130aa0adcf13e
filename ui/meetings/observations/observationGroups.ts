// How the observations panel orders, filters, groups and folds a meeting's
// observations. Pure functions.

import type { Observation } from "../../data/repositories/observationRecords";
import type { ObservationSubcategory } from "../../data/repositories/observationSubcategoriesRepository";
import { compareFrench } from "../../data/rules/frenchCollation";

export type ObservationGroupFilter = { kind: "general" } | { kind: "lot"; lotId: string };

export interface ObservationGroup {
  filter: ObservationGroupFilter;
  title: string;
  subtitle: string;
  count: number;
}

/** "all", "general" (observations without lot) or a lot id. */
export type LotFilter = string;

export interface ObservationFilters {
  searchText: string;
  /** "all" or a status. */
  statusFilter: string;
  lotFilter: LotFilter;
}

export const NO_SUBCATEGORY_TITLE = "Sans sous-catégorie";

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

type Ordered = Pick<Observation, "displayOrder" | "createdAt" | "id">;

/** A new list by display order, then creation time, then id. */
export function sortObservationsForDisplay<T extends Ordered>(observations: readonly T[]): T[] {
  return [...observations].sort((a, b) => a.displayOrder - b.displayOrder || byText(a.createdAt, b.createdAt) || byText(a.id, b.id));
}

type Placed = Ordered & Pick<Observation, "meetingId" | "lotId" | "subcategoryId">;

/** The observations of the list that share the meeting, lot and subcategory of `observation`, in display order. */
export function observationSiblings<T extends Placed>(observations: readonly T[], observation: Placed): T[] {
  return sortObservationsForDisplay(
    observations.filter((o) => o.meetingId === observation.meetingId && (o.lotId ?? null) === (observation.lotId ?? null) && (o.subcategoryId ?? null) === (observation.subcategoryId ?? null)),
  );
}

/** The neighbour of the observation among its siblings in that direction; null at either end or when it is not in the list. */
export function moveNeighbour<T extends Placed>(observations: readonly T[], id: string, direction: "up" | "down"): T | null {
  const observation = observations.find((o) => o.id === id);
  if (!observation) return null;
  const siblings = observationSiblings(observations, observation);
  const index = siblings.findIndex((o) => o.id === id);
  return siblings[direction === "up" ? index - 1 : index + 1] ?? null;
}

/** "general" or the lot id. */
export function observationGroupKey(filter: ObservationGroupFilter): string {
  return filter.kind === "general" ? "general" : filter.lotId;
}

/** The observations without lot (general) or of that lot, in display order. */
export function observationsOfGroup<T extends Ordered & Pick<Observation, "lotId">>(observations: readonly T[], filter: ObservationGroupFilter): T[] {
  return sortObservationsForDisplay(observations.filter((o) => (filter.kind === "general" ? !o.lotId : o.lotId === filter.lotId)));
}

export interface GroupingContext {
  /** Lot id to its label. */
  lotLabels: ReadonlyMap<string, string>;
  companiesById: ReadonlyMap<string, { name: string }>;
}

/** True when the search is not blank or a filter is not "all". */
export function isFilteringActive(filters: ObservationFilters): boolean {
  return filters.searchText.trim() !== "" || filters.statusFilter !== "all" || filters.lotFilter !== "all";
}

/** The observations that the status filter, the lot filter and the search keep, in their order. */
export function filterObservations(observations: readonly Observation[], filters: ObservationFilters, context: GroupingContext): Observation[] {
  const query = filters.searchText.trim().toLowerCase();
  return observations.filter((o) => {
    if (filters.statusFilter !== "all" && o.status !== filters.statusFilter) return false;
    if (filters.lotFilter === "general" && o.lotId) return false;
    if (filters.lotFilter !== "all" && filters.lotFilter !== "general" && o.lotId !== filters.lotFilter) return false;
    if (query === "") return true;
    const lotLabel = o.lotId ? (context.lotLabels.get(o.lotId) ?? "") : "";
    const companyName = o.companyId ? (context.companiesById.get(o.companyId)?.name ?? "") : "";
    return [o.rawText, o.formattedText ?? "", lotLabel, companyName].join(" ").toLowerCase().includes(query);
  });
}

function companiesNote(observations: readonly Observation[], companiesById: GroupingContext["companiesById"]): string {
  const ids = [...new Set(observations.map((o) => o.companyId).filter((id): id is string => Boolean(id)))];
  if (ids.length === 0) return "Sans entreprise liée";
  if (ids.length > 1) return `${ids.length} entreprises`;
  return companiesById.get(ids[0])?.name ?? "Entreprise";
}

/** The general group first (when some have no lot), then one group per lot by label in French collation. */
export function buildObservationGroups(filtered: readonly Observation[], context: GroupingContext): ObservationGroup[] {
  const groups: ObservationGroup[] = [];
  const general = filtered.filter((o) => !o.lotId);
  if (general.length > 0) {
    groups.push({ filter: { kind: "general" }, title: "Généralités", subtitle: `${general.length} observation(s) hors lot`, count: general.length });
  }
  const lotIds = [...new Set(filtered.map((o) => o.lotId).filter((id): id is string => Boolean(id)))];
  const sortKey = (lotId: string) => context.lotLabels.get(lotId) ?? lotId;
  lotIds.sort((a, b) => compareFrench(sortKey(a), sortKey(b)));
  for (const lotId of lotIds) {
    const members = filtered.filter((o) => o.lotId === lotId);
    groups.push({
      filter: { kind: "lot", lotId },
      title: context.lotLabels.get(lotId) ?? "Lot non défini",
      subtitle: `${members.length} observation(s) · ${companiesNote(members, context.companiesById)}`,
      count: members.length,
    });
  }
  return groups;
}

export interface Subgroup<T> {
  subcategory: ObservationSubcategory;
  observations: T[];
}

/**
 * The plain list of a group (no subcategory, or one not known for the
 * group's lot) and one subgroup per known subcategory that has observations,
 * each in display order. `subcategories` is the project's list in the
 * repository's order.
 */
export function groupBySubcategory<T extends Ordered & Pick<Observation, "subcategoryId">>(
  observations: readonly T[],
  filter: ObservationGroupFilter,
  subcategories: readonly ObservationSubcategory[],
): { plain: T[]; subgroups: Subgroup<T>[] } {
  const lotId = filter.kind === "lot" ? filter.lotId : null;
  const known = subcategories.filter((s) => (s.lotId ?? null) === lotId);
  const knownIds = new Set(known.map((s) => s.id));
  const sorted = sortObservationsForDisplay(observations);
  return {
    plain: sorted.filter((o) => !o.subcategoryId || !knownIds.has(o.subcategoryId)),
    subgroups: known.map((subcategory) => ({ subcategory, observations: sorted.filter((o) => o.subcategoryId === subcategory.id) })).filter((s) => s.observations.length > 0),
  };
}

/** The folding key of a subgroup. */
export const subgroupKey = (groupKey: string, subcategoryId: string) => `${groupKey}::${subcategoryId}`;

/**
 * The folding map for the parts shown now: a part that has a state keeps it,
 * a new one gets its default, a part no longer shown is forgotten. Gives the
 * previous map itself when nothing changed.
 */
export function reconcileFolding(previous: ReadonlyMap<string, boolean>, shown: ReadonlyArray<{ key: string; defaultOpen: boolean }>): ReadonlyMap<string, boolean> {
  const next = new Map<string, boolean>();
  for (const { key, defaultOpen } of shown) next.set(key, previous.get(key) ?? defaultOpen);
  const same = next.size === previous.size && [...next].every(([key, open]) => previous.get(key) === open);
  return same ? previous : next;
}

export interface FoldingInput {
  groups: readonly ObservationGroup[];
  /** The filtered observations. */
  filtered: readonly Observation[];
  subcategories: readonly ObservationSubcategory[];
  filtering: boolean;
  /** The observation in the editor, or null. */
  editedId: string | null;
}

/** The parts shown, each with the state it gets when first shown: groups, then subgroups. */
export function foldingDefaults({ groups, filtered, subcategories, filtering, editedId }: FoldingInput) {
  const groupParts: Array<{ key: string; defaultOpen: boolean }> = [];
  const subgroupParts: Array<{ key: string; defaultOpen: boolean }> = [];
  groups.forEach((group, groupIndex) => {
    const key = observationGroupKey(group.filter);
    const members = observationsOfGroup(filtered, group.filter);
    const holdsEdited = editedId !== null && members.some((o) => o.id === editedId);
    groupParts.push({ key, defaultOpen: filtering || holdsEdited || groupIndex === 0 });
    groupBySubcategory(members, group.filter, subcategories).subgroups.forEach((subgroup, subIndex) => {
      const holds = editedId !== null && subgroup.observations.some((o) => o.id === editedId);
      subgroupParts.push({ key: subgroupKey(key, subgroup.subcategory.id), defaultOpen: filtering || holds || (groupIndex === 0 && subIndex === 0) });
    });
  });
  return { groupParts, subgroupParts };
}
