// Local correction of a French site text against the construction lexicon:
// variant forms become the term's canonical spelling, review terms and
// ambiguous forms are only suggested, and protected phrases (project, lot and
// company names) are never touched. Pure functions over the built-in index.

import { buildLexiconIndex, type LexiconIndexState } from "./lexiconIndex";
import { hasLetterOrDigit, levenshtein, lowerCaseKeepingPositions, normalizeLexiconText } from "./lexiconText";

export type LexiconMatchSource = "normalized_exact" | "alias_exact" | "fuzzy";

export interface LexiconCorrection {
  original: string;
  replacement: string;
  confidence: number;
  source: LexiconMatchSource;
  autoApplied: boolean;
}

export interface LexiconCorrectionResult {
  originalText: string;
  correctedText: string;
  corrections: LexiconCorrection[];
  suggestions: LexiconCorrection[];
}

export interface LexiconCorrectionOptions {
  protectedPhrases?: readonly string[];
  preserveAmbiguousAsSuggestions?: boolean;
  minAutoSurfaceLength?: number;
  enableFuzzy?: boolean;
  minFuzzyConfidence?: number;
}

export interface ProtectedPhraseContext {
  projectName?: string | null;
  projectAddress?: string | null;
  lotName?: string | null;
  companyName?: string | null;
  availableLots?: ReadonlyArray<{ label: string; number: string; name: string }>;
  availableCompanies?: ReadonlyArray<{ name: string }>;
}

/** A half-open span [start, end) of a text. */
export type TextRange = readonly [number, number];

/** Sorted by start, overlapping or touching ranges joined. */
export function mergeRanges(ranges: readonly TextRange[]): TextRange[] {
  const sorted = [...ranges].sort((a, b) => a[0] - b[0]);
  const merged: [number, number][] = [];
  for (const [start, end] of sorted) {
    const last = merged[merged.length - 1];
    if (last && start <= last[1]) last[1] = Math.max(last[1], end);
    else merged.push([start, end]);
  }
  return merged;
}

/** Every occurrence of each phrase (2 characters or more), case ignored, word boundaries not required. */
export function findProtectedRanges(text: string, phrases: readonly string[]): TextRange[] {
  const lowered = lowerCaseKeepingPositions(text);
  const ranges: TextRange[] = [];
  for (const phrase of phrases) {
    const trimmed = phrase.trim();
    if (trimmed.length < 2) continue;
    const needle = lowerCaseKeepingPositions(trimmed);
    for (let at = lowered.indexOf(needle); at !== -1; at = lowered.indexOf(needle, at + 1)) ranges.push([at, at + needle.length]);
  }
  return mergeRanges(ranges);
}

export function overlapsRange(start: number, end: number, ranges: readonly TextRange[]): boolean {
  return ranges.some(([rangeStart, rangeEnd]) => start < rangeEnd && end > rangeStart);
}

/** Trimmed, shorter than 2 characters dropped, later repeats (case ignored) dropped. */
export function dedupePhrases(phrases: ReadonlyArray<string | null | undefined>): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const phrase of phrases) {
    const trimmed = (phrase ?? "").trim();
    if (trimmed.length < 2 || seen.has(trimmed.toLowerCase())) continue;
    seen.add(trimmed.toLowerCase());
    kept.push(trimmed);
  }
  return kept;
}

export function collectProtectedPhrases(context?: ProtectedPhraseContext | null): string[] {
  if (!context) return [];
  const phrases: Array<string | null | undefined> = [context.projectName, context.projectAddress, context.lotName, context.companyName];
  for (const lot of context.availableLots ?? []) {
    phrases.push(lot.label);
    if (lot.number !== "") phrases.push(lot.number);
    phrases.push(lot.name);
  }
  for (const company of context.availableCompanies ?? []) phrases.push(company.name);
  return dedupePhrases(phrases);
}

interface Match {
  length: number;
  key: string;
}

/** For each character of the text, whether it is a letter or a digit (computed once per text). */
function letterOrDigitMap(text: string): Uint8Array {
  const map = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) map[i] = hasLetterOrDigit(text[i]) ? 1 : 0;
  return map;
}

/**
 * The longest span from `start` whose key is in the index and that passes the
 * letter-or-digit, boundary and protection tests; `isLetterOrDigit` is the
 * text's map, so that the tests cost no pattern matching.
 */
function longestMatchAt(text: string, isLetterOrDigit: Uint8Array, start: number, state: LexiconIndexState, protectedRanges: readonly TextRange[]): Match | null {
  // A span must start a word: inside a word no length can pass the boundary test.
  if (!isLetterOrDigit[start] || (start > 0 && isLetterOrDigit[start - 1])) return null;
  // Every span from here has a key that begins with the key of the letters and digits at `start`
  // (unless a combining mark follows them, which the key drops and so joins what comes after).
  let runEnd = start;
  while (runEnd < text.length && isLetterOrDigit[runEnd]) runEnd += 1;
  if (!COMBINING_MARK.test(text[runEnd] ?? "") && !state.firstSegments.has(normalizeLexiconText(text.slice(start, runEnd)))) return null;
  const longest = Math.min(state.longestSurfaceLength, text.length - start);
  for (let length = longest; length >= 1; length -= 1) {
    const end = start + length;
    // Last character a letter or digit, and none right after it: the span ends a word.
    if (!isLetterOrDigit[end - 1] || (end < text.length && isLetterOrDigit[end])) continue;
    if (protectedRanges.length > 0 && overlapsRange(start, end, protectedRanges)) continue;
    const key = normalizeLexiconText(text.slice(start, end));
    if (key !== "" && state.index.has(key)) return { length, key };
  }
  return null;
}

const COMBINING_MARK = /^\p{M}$/u;
const WORD = /\p{L}[\p{L}\p{N}'-]*/gu;

/** Suggestions for words within two edits of one term's key; never applied. */
export function collectFuzzySuggestions(
  text: string,
  protectedRanges: readonly TextRange[],
  minConfidence: number,
  state: LexiconIndexState = buildLexiconIndex(),
): LexiconCorrection[] {
  const suggestions: LexiconCorrection[] = [];
  for (const match of text.matchAll(WORD)) {
    const start = match.index ?? 0;
    if (overlapsRange(start, start + match[0].length, protectedRanges)) continue;
    const word = normalizeLexiconText(match[0]);
    if (word.length < 4 || state.index.has(word)) continue;
    let best = Infinity;
    let candidates: string[] = [];
    for (const key of state.uniqueActiveKeys) {
      if (Math.abs(key.length - word.length) > 2) continue;
      const distance = levenshtein(key, word);
      if (distance === 0 || distance > 2) continue;
      if (distance < best) {
        best = distance;
        candidates = [key];
      } else if (distance === best) candidates.push(key);
    }
    if (candidates.length === 0) continue;
    const canonicals = new Set(candidates.map((key) => state.canonicalByKey.get(key)));
    if (canonicals.size > 1) continue;
    const confidence = 1 - best / Math.max(candidates[0].length, word.length);
    if (confidence < minConfidence) continue;
    suggestions.push({ original: match[0], replacement: state.canonicalByKey.get(candidates[0]) ?? "", confidence, source: "fuzzy", autoApplied: false });
  }
  return suggestions;
}

/** Greedy longest match from left to right; automatic replacements in the corrected text, the rest as suggestions. */
export function correctWithLexicon(text: string, options: LexiconCorrectionOptions = {}): LexiconCorrectionResult {
  const state = buildLexiconIndex();
  const preserveAmbiguous = options.preserveAmbiguousAsSuggestions !== false;
  const minAutoSurfaceLength = options.minAutoSurfaceLength ?? 2;
  const protectedRanges = findProtectedRanges(text, options.protectedPhrases ?? []);
  const corrections: LexiconCorrection[] = [];
  const suggestions: LexiconCorrection[] = [];
  const isLetterOrDigit = letterOrDigitMap(text);
  let output = "";
  let x = 0;
  while (x < text.length) {
    const match = longestMatchAt(text, isLetterOrDigit, x, state, protectedRanges);
    if (!match || match.length < minAutoSurfaceLength) {
      output += text[x];
      x += 1;
      continue;
    }
    const span = text.slice(x, x + match.length);
    const entry = state.index.get(match.key);
    x += match.length;
    if (!entry || entry.kind === "ambiguous") {
      if (preserveAmbiguous) suggestions.push({ original: span, replacement: "", confidence: 0, source: "normalized_exact", autoApplied: false });
      output += span;
      continue;
    }
    const { canonical, status } = entry.target;
    if (status === "verify") {
      suggestions.push({ original: span, replacement: canonical, confidence: 1, source: "normalized_exact", autoApplied: false });
      output += span;
      continue;
    }
    const sameAsCanonical = span === canonical || match.key === normalizeLexiconText(canonical);
    corrections.push({ original: span, replacement: canonical, confidence: 1, source: sameAsCanonical ? "alias_exact" : "normalized_exact", autoApplied: true });
    output += canonical;
  }
  if (options.enableFuzzy) {
    suggestions.push(...collectFuzzySuggestions(text, protectedRanges, options.minFuzzyConfidence ?? state.thresholds.suggestionMinScore, state));
  }
  return { originalText: text, correctedText: output, corrections, suggestions };
}

/** The correction made before a text goes to the cloud text service: the context's names are protected. */
export function correctBeforeAi(text: string, context?: ProtectedPhraseContext | null, options: LexiconCorrectionOptions = {}): LexiconCorrectionResult {
  return correctWithLexicon(text, { ...options, protectedPhrases: collectProtectedPhrases(context) });
}
