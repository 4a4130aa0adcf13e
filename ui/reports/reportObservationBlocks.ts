// The observations of a report, grouped by lot and then by company, and the
// list of points that need attention. Pure functions.

import { lotSortKey } from "../data/rules/companyOrdering";
import { lotHeading } from "../data/rules/lotLabels";
import { observationDisplayText } from "../data/rules/observationText";
import type { AppSettings } from "../data/repositories/appSettingsRecord";
import type { Company } from "../data/repositories/companiesRepository";
import type { Lot } from "../data/repositories/lotRecords";
import type { Observation } from "../data/repositories/observationRecords";
import { isCriticalObservation } from "../data/repositories/observationRules";
import type { ObservationSubcategory } from "../data/repositories/observationSubcategoriesRepository";
import type { ReportBlockGroup, ReportCompanyBlock, ReportCriticalObservation, ReportLotBlock, ReportObservation } from "./meetingReportTypes";
import { reportPriorityLabel, reportStatusLabel } from "./reportLabels";
import { groupFromTradeText, lotSpecialGroup } from "./reportParticipants";

/** The user interface's collation, default options. */
const TITLE_COLLATOR = new Intl.Collator("fr");

const GENERAL_BLOCK_KEY = "__general__";
const NO_COMPANY_KEY = "__none__";

/** general without lot; else the lot's moa or moe; else the company's trade; else enterprise. */
export function lotBlockGroupOf(lot: Lot | null, company: Company | null): ReportBlockGroup {
  if (!lot) return "general";
  return lotSpecialGroup(lot) ?? groupFromTradeText([company?.trade]) ?? "enterprise";
}

function lotTitleOf(lot: Lot | null, group: ReportBlockGroup): string {
  if (!lot) return "Généralités";
  if (group === "moa") return "Maître d'ouvrage";
  if (group === "moe") return lot.name.trim() || "Intervenant MOE";
  return lotHeading(lot.number, lot.name);
}

function companyTitleOf(company: Company | null, lot: Lot | null): string {
  const name = (company?.name ?? "").trim();
  if (name !== "") return name;
  return lot ? "Entreprise non renseignée" : "";
}

const BLOCK_GROUP_RANK: Record<ReportBlockGroup, number> = { general: 0, moa: 1, moe: 2, enterprise: 3 };

/** Whether an observation goes into the report at all. */
export function isReportedObservation(observation: Observation, settings: Pick<AppSettings, "pdfShowReportedObservations">): boolean {
  if (!observation.isIncludedInReport || observation.status === "cancelled") return false;
  if (observation.status === "reported" && !settings.pdfShowReportedObservations) return false;
  return observationDisplayText(observation) !== "";
}

export interface ObservationBlocks {
  blocks: ReportLotBlock[];
  critical: ReportCriticalObservation[];
  /** The kept observations in meeting order, each with its report entries (the critical one when it has one). */
  kept: Array<{ observation: Observation; entries: ReportObservation[]; caption: string }>;
}

/**
 * Groups the meeting's observations (in meeting order) into lot and company
 * blocks and picks the critical ones. The photos lists start empty.
 */
export function buildObservationBlocks(
  observations: readonly Observation[],
  context: {
    settings: Pick<AppSettings, "pdfShowReportedObservations">;
    companies: readonly Company[];
    lots: readonly Lot[];
    subcategories: ReadonlyMap<string, ObservationSubcategory>;
  },
): ObservationBlocks {
  const companiesById = new Map(context.companies.map((company) => [company.id, company]));
  const lotsById = new Map(context.lots.map((lot) => [lot.id, lot]));
  const blocks = new Map<string, { block: ReportLotBlock; companies: Map<string, ReportCompanyBlock> }>();
  const critical: ReportCriticalObservation[] = [];
  const kept: ObservationBlocks["kept"] = [];

  for (const observation of observations) {
    if (!isReportedObservation(observation, context.settings)) continue;
    const company = (observation.companyId && companiesById.get(observation.companyId)) || null;
    const lot = (observation.lotId && lotsById.get(observation.lotId)) || null;
    const group = lotBlockGroupOf(lot, company);
    const lotTitle = lotTitleOf(lot, group);
    const companyTitle = companyTitleOf(company, lot);

    const blockKey = lot ? lot.id : GENERAL_BLOCK_KEY;
    let entry = blocks.get(blockKey);
    if (!entry) {
      entry = { block: { lotId: lot ? lot.id : null, title: lotTitle, order: lot ? lotSortKey(lot) : -1, group, companies: [] }, companies: new Map() };
      blocks.set(blockKey, entry);
    }
    const companyKey = company ? company.id : NO_COMPANY_KEY;
    let companyBlock = entry.companies.get(companyKey);
    if (!companyBlock) {
      companyBlock = { companyId: company ? company.id : null, title: companyTitle, observations: [] };
      entry.companies.set(companyKey, companyBlock);
      entry.block.companies.push(companyBlock);
    }

    const subcategory = observation.subcategoryId ? context.subcategories.get(observation.subcategoryId) : undefined;
    const reportObservation: ReportObservation = {
      id: observation.id,
      text: observationDisplayText(observation),
      status: observation.status,
      priority: observation.priority,
      statusLabel: reportStatusLabel(observation.status),
      priorityLabel: reportPriorityLabel(observation.priority),
      dueDate: observation.dueDate,
      pdfStrikethrough: observation.pdfStrikethrough,
      subcategoryTitle: subcategory ? subcategory.name : null,
      subcategoryOrder: subcategory ? subcategory.displayOrder : -1,
      displayOrder: observation.displayOrder,
      photos: [],
    };
    companyBlock.observations.push(reportObservation);
    const entries: ReportObservation[] = [reportObservation];
    if (observation.status !== "none" && isCriticalObservation(observation)) {
      const criticalEntry = { ...reportObservation, lotTitle, companyTitle };
      critical.push(criticalEntry);
      entries.push(criticalEntry);
    }
    const caption = (company?.name ?? "").trim() || (lot ? lotHeading(lot.number, lot.name) : "") || "Observation";
    kept.push({ observation, entries, caption });
  }

  const sorted = [...blocks.values()].map((entry) => entry.block);
  sorted.sort((a, b) => BLOCK_GROUP_RANK[a.group] - BLOCK_GROUP_RANK[b.group] || a.order - b.order || TITLE_COLLATOR.compare(a.title, b.title));
  for (const block of sorted) {
    block.companies.sort((a, b) => TITLE_COLLATOR.compare(a.title, b.title));
    for (const companyBlock of block.companies) {
      companyBlock.observations.sort((a, b) => a.subcategoryOrder - b.subcategoryOrder || a.displayOrder - b.displayOrder || TITLE_COLLATOR.compare(a.id, b.id));
    }
  }
  return { blocks: sorted, critical, kept };
}

/**
 * The company's observations in order, each with the subcategory title to
 * show before it: its own when set and not the last one shown, else null.
 */
export function withSubcategoryHeadings(observations: readonly ReportObservation[]): Array<{ observation: ReportObservation; subcategoryHeading: string | null }> {
  let lastShown: string | null = null;
  return observations.map((observation) => {
    const title = observation.subcategoryTitle;
    const show = title !== null && title !== lastShown;
    if (show) lastShown = title;
    return { observation, subcategoryHeading: show ? title : null };
  });
}

/** The badges under an observation: its status (unless none or unlabelled), then its priority (unless normal). */
export function observationBadges(observation: ReportObservation): Array<{ value: string; label: string }> {
  const badges: Array<{ value: string; label: string }> = [];
  if (observation.status !== "none" && observation.statusLabel.trim() !== "") badges.push({ value: observation.status, label: observation.statusLabel });
  if (observation.priority !== "normal") badges.push({ value: observation.priority, label: observation.priorityLabel });
  return badges;
}
