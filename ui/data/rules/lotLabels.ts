// The texts by which every screen and report names a lot.

export interface LotLike {
  number?: string | null;
  name?: string | null;
}

/** True when the trimmed number starts with "PERSO_", ignoring case. */
export function isCustomLotCode(text: string | null | undefined): boolean {
  return (text ?? "").trim().toUpperCase().startsWith("PERSO_");
}

/** The trimmed number, or null when it is empty or a custom code. */
export function visibleLotNumber(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  return trimmed === "" || isCustomLotCode(trimmed) ? null : trimmed;
}

export interface LotLabelParts extends LotLike {
  separator?: string;
}

/**
 * Visible number, separator (" - " by default) and name; the name alone
 * without visible number (the name is not trimmed). Takes the parts as one
 * object or as three arguments.
 */
export function formatLotLabel(parts: LotLabelParts): string;
export function formatLotLabel(number: string | null | undefined, name: string | null | undefined, separator?: string): string;
export function formatLotLabel(
  first: LotLabelParts | string | null | undefined,
  name?: string | null,
  separator = " - ",
): string {
  const parts = typeof first === "object" && first !== null ? first : { number: first, name, separator };
  const visible = visibleLotNumber(parts.number);
  return visible === null ? (parts.name ?? "") : `${visible}${parts.separator ?? " - "}${parts.name ?? ""}`;
}

/** "Lot 07 - Name", the name alone, "Lot 07", or "Lot". */
export function lotHeading(number: string | null | undefined, name: string | null | undefined): string {
  const n = (name ?? "").trim();
  const v = visibleLotNumber(number);
  if (v !== null && n !== "") return `Lot ${v} - ${n}`;
  if (v === null) return n === "" ? "Lot" : n;
  return `Lot ${v}`;
}

/** The distinct non-empty label forms of a lot, in a fixed order. */
export function lotLabelVariants(number: string | null | undefined, name: string | null | undefined): string[] {
  const n = (name ?? "").trim();
  const joined = [(number ?? "").trim(), n].filter((part) => part !== "").join(" - ").trim();
  const variants = [joined, formatLotLabel(number, n).trim(), n];
  return variants.filter((text, index) => text !== "" && variants.indexOf(text) === index);
}

/** The first lot of the list with a label form equal to the trimmed label; null when none or the label is blank. */
export function findLotByLabel<T extends LotLike>(lots: readonly T[], label: string | null | undefined): T | null {
  const wanted = (label ?? "").trim();
  if (wanted === "") return null;
  return lots.find((lot) => lotLabelVariants(lot.number, lot.name).includes(wanted)) ?? null;
}
