// The one-line texts of an observation, its company title and group, and the
// order of the observations offered for carry-over into a new meeting. Pure
// functions.

import { foldForMatch } from "./attendeeDedupe";
import { NO_SORT_KEY, lotSortKey, participantGroupRank, type GroupedLot, type ParticipantGroup } from "./companyOrdering";
import { compareFrench, compareNumbers } from "./frenchCollation";

/** An observation's group: a participant group, or general when it has no lot. */
export type ObservationGroup = ParticipantGroup | "general";

/** business: by group, lot, company and text; company: by company and text. */
export type CarryOverSortMode = "business" | "company";

export interface TextedObservation {
  rawText?: string | null;
  formattedText?: string | null;
}

export interface PlacedObservation extends TextedObservation {
  companyId?: string | null;
  lotId?: string | null;
}

const PREVIEW_LENGTH = 100;

/** The formatted text trimmed when not empty, else the raw text trimmed. */
export function observationDisplayText(observation: TextedObservation): string {
  return (observation.formattedText ?? "").trim() || (observation.rawText ?? "").trim();
}

/** The display text on one line, cut to 100 characters followed by "…"; "(Sans texte)" when empty. */
export function observationPreview(observation: TextedObservation): string {
  const line = observationDisplayText(observation).replace(/\s+/g, " ");
  if (line === "") return "(Sans texte)";
  const characters = Array.from(line);
  return characters.length <= PREVIEW_LENGTH ? line : `${characters.slice(0, PREVIEW_LENGTH).join("")}…`;
}

function companyTitle(companyId: string, companiesById: ReadonlyMap<string, { name: string }>): string {
  return companiesById.get(companyId)?.name.trim() || "Entreprise non renseignée";
}

/** The observation's company, else its lot's company, else "Généralités". */
export function observationCompanyTitle(
  observation: PlacedObservation,
  companiesById: ReadonlyMap<string, { name: string }>,
  lotsById: ReadonlyMap<string, GroupedLot>,
): string {
  const own = (observation.companyId ?? "").trim();
  if (own) return companyTitle(own, companiesById);
  const lotCompany = observation.lotId ? lotsById.get(observation.lotId)?.companyId : null;
  return lotCompany ? companyTitle(lotCompany, companiesById) : "Généralités";
}

/**
 * The group of an observation from its lot's folded number and name; general
 * without a known lot. Narrower than `lotParticipantGroup`: neither the moe
 * marker nor the surveyor words count here.
 */
export function observationGroupOf(observation: PlacedObservation, lotsById: ReadonlyMap<string, GroupedLot>): ObservationGroup {
  const lot = observation.lotId ? lotsById.get(observation.lotId) : undefined;
  if (!lot) return "general";
  const n = foldForMatch(lot.number);
  const m = foldForMatch(lot.name);
  if (n === "MOA" || m.includes("MAITRE D OUVRAGE")) return "moa";
  if (n === "MOE" || n === "CSPS") return "moe";
  if (["MAITRE D OEUVRE", "PILOTAGE", "BET", "ARCHITECTE", "BUREAU DE CONTROLE", "COORDONNATEUR SPS"].some((word) => m.includes(word))) return "moe";
  return "enterprise";
}

/** The sort key of the observation's lot; no key without lot. */
export function observationLotSortKey(observation: PlacedObservation, lotsById: ReadonlyMap<string, GroupedLot>): number {
  const lot = observation.lotId ? lotsById.get(observation.lotId) : undefined;
  return lot ? lotSortKey(lot) : NO_SORT_KEY;
}

const groupRank = (group: ObservationGroup) => (group === "general" ? 3 : participantGroupRank(group));

/** A new list of the observations in the order of the carry-over list. */
export function sortCarryOverObservations<T extends PlacedObservation>(
  observations: readonly T[],
  mode: CarryOverSortMode,
  companiesById: ReadonlyMap<string, { name: string }>,
  lotsById: ReadonlyMap<string, GroupedLot>,
): T[] {
  const keyed = observations.map((observation) => ({
    observation,
    rank: mode === "business" ? groupRank(observationGroupOf(observation, lotsById)) : 0,
    lotKey: mode === "business" ? observationLotSortKey(observation, lotsById) : 0,
    title: observationCompanyTitle(observation, companiesById, lotsById),
    preview: observationPreview(observation),
  }));
  keyed.sort((a, b) => a.rank - b.rank || compareNumbers(a.lotKey, b.lotKey) || compareFrench(a.title, b.title) || compareFrench(a.preview, b.preview));
  return keyed.map((entry) => entry.observation);
}
