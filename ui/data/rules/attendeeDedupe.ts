// Removal of duplicate attendance rows of one meeting: one row per company
// or person, the most complete one kept. Pure functions.

import { compareFrench } from "./frenchCollation";

/** The fields of an attendance row that the removal reads. */
export interface DedupeAttendee {
  companyId: string | null;
  name: string;
  role: string | null;
  email: string | null;
  phone: string | null;
  presenceStatus: string;
  currentMeetingConvocation: string;
  updatedAt: string;
}

/**
 * The text folded for keyword tests: trimmed, accents removed, every run of
 * characters other than ASCII letters and digits made one blank, upper-cased.
 */
export function foldForMatch(text: string | null | undefined): string {
  return (text ?? "")
    .trim()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^A-Za-z0-9]+/g, " ")
    .trim()
    .toUpperCase();
}

/** Folded company name -> company id (a later company with the same folded name wins). */
export function companyIdByFoldedName(companies: ReadonlyArray<{ id: string; name: string }>): Map<string, string> {
  const map = new Map<string, string>();
  for (const company of companies) map.set(foldForMatch(company.name), company.id);
  return map;
}

/** The identity of a row: its company, the company of its name, else its folded name. */
export function attendeeDedupeKey(row: Pick<DedupeAttendee, "companyId" | "name">, byName: Map<string, string>): string {
  if (row.companyId) return `company:${row.companyId}`;
  const folded = foldForMatch(row.name);
  const companyId = byName.get(folded);
  return companyId ? `company:${companyId}` : `name:${folded}`;
}

const blank = (text: string | null | undefined) => (text ?? "").trim() === "";

/** How complete a row is; the most recently updated row wins among equals. */
export function attendeeCompletenessScore(row: DedupeAttendee): number {
  let score = row.companyId ? 1000 : 0;
  if (!blank(row.role)) {
    score += 100;
    if (row.role!.trim().toLowerCase() !== "intervenant") score += 80;
  }
  if (!blank(row.email)) score += 30;
  if (!blank(row.phone)) score += 30;
  if (row.presenceStatus !== "unspecified") score += 10;
  if (row.currentMeetingConvocation !== "not_summoned") score += 5;
  const time = Date.parse(row.updatedAt);
  if (Number.isFinite(time)) score += time / 1e15;
  return score;
}

/**
 * One row per identity, the first with the highest score, ordered by name
 * (French collation, accents and case ignored).
 */
export function dedupeAttendees<T extends DedupeAttendee>(rows: readonly T[], companies: ReadonlyArray<{ id: string; name: string }> = []): T[] {
  const byName = companyIdByFoldedName(companies);
  const kept = new Map<string, { row: T; score: number }>();
  for (const row of rows) {
    const key = attendeeDedupeKey(row, byName);
    const score = attendeeCompletenessScore(row);
    const current = kept.get(key);
    if (!current || score > current.score) kept.set(key, { row, score });
  }
  return [...kept.values()].map((entry) => entry.row).sort((a, b) => compareFrench(a.name, b.name));
}
