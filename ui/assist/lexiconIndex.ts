// The index of the construction lexicon: every surface form (canonical,
// normalized form, alias, review form) under its comparison key, built once
// per program run and read-only afterwards.

import { BUILDING_LEXICON, type CorrectionThresholds } from "./buildingLexicon";
import { normalizeLexiconText } from "./lexiconText";

export interface LexiconTarget {
  canonical: string;
  /** "verify": a term of the review list, only ever suggested. */
  status: "active" | "verify";
}

export type LexiconIndexEntry = { kind: "unique"; target: LexiconTarget } | { kind: "ambiguous"; targets: LexiconTarget[] };

interface ValidatedTerm {
  canonical: string;
  normalized: string;
  aliases: unknown[];
}

interface ValidatedReviewTerm {
  canonical: string;
  normalized: string;
  raw: unknown[];
}

export interface ValidatedLexicon {
  version?: string;
  usage?: string;
  correctionThresholds: Partial<CorrectionThresholds>;
  terms: ValidatedTerm[];
  reviewTerms: ValidatedReviewTerm[];
}

export interface LexiconIndexState {
  index: ReadonlyMap<string, LexiconIndexEntry>;
  longestSurfaceLength: number;
  thresholds: CorrectionThresholds;
  uniqueActiveKeys: readonly string[];
  canonicalByKey: ReadonlyMap<string, string>;
  /** The first segment (up to a space or an apostrophe) of every key: a span whose key starts otherwise cannot match. */
  firstSegments: ReadonlySet<string>;
}

export const DEFAULT_THRESHOLDS: CorrectionThresholds = { autoCorrectionMinScore: 0.92, suggestionMinScore: 0.78 };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Keeps the well-formed parts of lexicon data; throws only on a malformed root or a missing term list. */
export function validateLexicon(data: unknown): ValidatedLexicon {
  if (!isObject(data)) throw new Error("Lexique bâtiment : racine invalide.");
  if (!Array.isArray(data.terms)) throw new Error("Lexique bâtiment : tableau terms manquant.");
  const terms = data.terms.filter(
    (term): term is ValidatedTerm =>
      isObject(term) && typeof term.canonical === "string" && typeof term.normalized === "string" && Array.isArray(term.aliases),
  );
  const reviewTerms = Array.isArray(data.reviewTerms)
    ? data.reviewTerms.filter(
        (term): term is ValidatedReviewTerm =>
          isObject(term) && typeof term.canonical === "string" && typeof term.normalized === "string" && Array.isArray(term.raw),
      )
    : [];
  const correctionThresholds: Partial<CorrectionThresholds> = {};
  if (isObject(data.correctionThresholds)) {
    for (const name of ["autoCorrectionMinScore", "suggestionMinScore"] as const) {
      const value = data.correctionThresholds[name];
      if (typeof value === "number" && Number.isFinite(value)) correctionThresholds[name] = value;
    }
  }
  const validated: ValidatedLexicon = { correctionThresholds, terms, reviewTerms };
  if (typeof data.version === "string") validated.version = data.version;
  if (typeof data.usage === "string") validated.usage = data.usage;
  return validated;
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/** Builds the index state from lexicon data (the engine uses the built-in lexicon through `lexiconIndex`). */
export function buildLexiconIndexFrom(data: unknown): LexiconIndexState {
  const lexicon = validateLexicon(data);
  const thresholds: CorrectionThresholds = {
    autoCorrectionMinScore: clamp01(lexicon.correctionThresholds.autoCorrectionMinScore ?? DEFAULT_THRESHOLDS.autoCorrectionMinScore),
    suggestionMinScore: clamp01(lexicon.correctionThresholds.suggestionMinScore ?? DEFAULT_THRESHOLDS.suggestionMinScore),
  };
  const reviewKeys = new Set(lexicon.reviewTerms.map((term) => normalizeLexiconText(term.canonical)));
  const targetsByKey = new Map<string, LexiconTarget[]>();
  let longestSurfaceLength = 0;

  const addSurface = (surface: unknown, target: LexiconTarget) => {
    if (typeof surface !== "string") return;
    const trimmed = surface.trim();
    if (trimmed === "") return;
    longestSurfaceLength = Math.max(longestSurfaceLength, trimmed.length);
    const key = normalizeLexiconText(trimmed);
    if (key === "") return;
    const targets = targetsByKey.get(key);
    if (!targets) targetsByKey.set(key, [target]);
    else if (!targets.some((known) => known.canonical === target.canonical && known.status === target.status)) targets.push(target);
  };

  for (const term of lexicon.terms) {
    const target: LexiconTarget = { canonical: term.canonical, status: reviewKeys.has(normalizeLexiconText(term.canonical)) ? "verify" : "active" };
    addSurface(term.canonical, target);
    addSurface(term.normalized, target);
    for (const alias of term.aliases) addSurface(alias, target);
  }
  for (const term of lexicon.reviewTerms) {
    const target: LexiconTarget = { canonical: term.canonical, status: "verify" };
    addSurface(term.canonical, target);
    for (const raw of term.raw) addSurface(raw, target);
  }

  const index = new Map<string, LexiconIndexEntry>();
  const uniqueActiveKeys: string[] = [];
  const canonicalByKey = new Map<string, string>();
  for (const [key, targets] of targetsByKey) {
    const merged: LexiconTarget[] = [];
    for (const target of targets) {
      const known = merged.find((entry) => entry.canonical === target.canonical);
      if (!known) merged.push({ ...target });
      else if (target.status === "verify") known.status = "verify";
    }
    if (merged.length > 1) {
      index.set(key, { kind: "ambiguous", targets: merged });
      continue;
    }
    index.set(key, { kind: "unique", target: merged[0] });
    if (merged[0].status === "active") {
      uniqueActiveKeys.push(key);
      canonicalByKey.set(key, merged[0].canonical);
    }
  }
  const firstSegments = new Set([...index.keys()].map((key) => key.split(/[ ']/, 1)[0]));
  return { index, longestSurfaceLength, thresholds, uniqueActiveKeys, canonicalByKey, firstSegments };
}

let builtIn: LexiconIndexState | null = null;

/** The index of the built-in lexicon, built on first use and kept for the rest of the run. */
export function buildLexiconIndex(): LexiconIndexState {
  builtIn ??= buildLexiconIndexFrom(BUILDING_LEXICON);
  return builtIn;
}
