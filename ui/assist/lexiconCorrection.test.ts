import { describe, expect, it } from "vitest";
import {
  collectProtectedPhrases,
  correctBeforeAi,
  correctWithLexicon,
  dedupePhrases,
  findProtectedRanges,
  mergeRanges,
  overlapsRange,
  type LexiconCorrection,
} from "./lexiconCorrection";
import { isWordBounded, levenshtein, normalizeLexiconText } from "./lexiconText";

const applied = (original: string, replacement: string, source: LexiconCorrection["source"]): LexiconCorrection => ({
  original, replacement, confidence: 1, source, autoApplied: true,
});

describe("normalizeLexiconText", () => {
  it.each([
    ["Étanchéité à l'air", "etancheite a l'air"],
    ["BA-13", "ba 13"],
    ["Maître d’Œuvre", "maitre d œuvre"],
    ["  Plaque   BA 13.  ", "plaque ba 13"],
    ["N°12", "n 12"],
    ["aéré`s", "aere's"],
    ["", ""],
  ])("%j → %j", (text, key) => expect(normalizeLexiconText(text)).toBe(key));
});

describe("correctWithLexicon", () => {
  it.each<[string, string, LexiconCorrection[]]>([
    ["Voir le cctp, puis le ragreage.", "Voir le CCTP, puis le ragréage.", [applied("cctp", "CCTP", "alias_exact"), applied("ragreage", "ragréage", "alias_exact")]],
    ["BA13", "BA13", [applied("BA13", "BA13", "alias_exact")]],
    ["Reprise du ragreage", "reprise du ragréage", [applied("Reprise", "reprise", "alias_exact"), applied("ragreage", "ragréage", "alias_exact")]],
    ["bardages", "bardage", [applied("bardages", "bardage", "normalized_exact")]],
    ["ragreage2 puis", "ragreage2 puis", []],
    ["cahier des clauses techniques particulieres", "CCTP", [applied("cahier des clauses techniques particulieres", "CCTP", "normalized_exact")]],
    ["dossier des ouvrages executes", "DOE", [applied("dossier des ouvrages executes", "DOE", "normalized_exact")]],
    ["membrane d’étanchéité", "membrane d'étanchéité", [applied("membrane d’étanchéité", "membrane d'étanchéité", "normalized_exact")]],
    ["Pose de BA-13 et plaque ba 13", "Pose de BA13 et BA13", [applied("BA-13", "BA13", "normalized_exact"), applied("plaque ba 13", "BA13", "normalized_exact")]],
    ["", "", []],
    // Everyday site nouns are not taken for the verb they come from.
    ["la pose de la gaine, la peinture et la terrasse", "la pose de la gaine, la peinture et la terrasse", []],
  ])("%j → %j", (text, corrected, corrections) => {
    const result = correctWithLexicon(text);
    expect(result.originalText).toBe(text);
    expect(result.correctedText).toBe(corrected);
    expect(result.corrections).toEqual(corrections);
    expect(result.suggestions).toEqual([]);
  });

  it("suggests a review-list verb without touching it", () => {
    const result = correctWithLexicon("Il faut egrener le joint.");
    expect(result.correctedText).toBe("Il faut egrener le joint.");
    expect(result.suggestions).toEqual([{ original: "egrener", replacement: "égrener", confidence: 1, source: "normalized_exact", autoApplied: false }]);
  });

  it("leaves protected phrases alone wherever they occur", () => {
    const text = "Ragreage Plus : ragreage à reprendre";
    expect(correctBeforeAi(text, { companyName: "Ragreage Plus" }).correctedText).toBe("Ragreage Plus : ragréage à reprendre");
    expect(correctWithLexicon(text).correctedText).toBe("ragréage Plus : ragréage à reprendre");
    // A phrase inside a word protects that part as well.
    expect(correctWithLexicon("ragreage", { protectedPhrases: ["rag"] }).correctedText).toBe("ragreage");
  });

  it("skips matches shorter than the minimum surface length", () => {
    expect(correctWithLexicon("pac et cctp", { minAutoSurfaceLength: 4 }).correctedText).toBe("pac et CCTP");
  });
});

describe("fuzzy suggestions", () => {
  const fuzzy = (text: string, minFuzzyConfidence?: number) => correctWithLexicon(text, { enableFuzzy: true, minFuzzyConfidence }).suggestions;

  it("suggests a word one edit from a key of five letters or more, never applying it", () => {
    const result = correctWithLexicon("reprendre la chapx", { enableFuzzy: true });
    expect(result.correctedText).toBe("reprendre la chapx");
    expect(fuzzy("le linteaa")).toEqual([{ original: "linteaa", replacement: "linteau", confidence: 1 - 1 / 7, source: "fuzzy", autoApplied: false }]);
    // Distance 1 over five characters: confidence 0.8, kept; over four: 0.75, refused.
    expect(fuzzy("la chapw")).toEqual([{ original: "chapw", replacement: "chape", confidence: 0.8, source: "fuzzy", autoApplied: false }]);
    expect(fuzzy("le gonx")).toEqual([]);
    expect(fuzzy("les gonds du panneb")).toEqual([{ original: "panneb", replacement: "panne", confidence: 1 - 1 / 6, source: "fuzzy", autoApplied: false }]);
  });

  it("ignores short words, known keys and words whose nearest keys belong to two terms", () => {
    expect(fuzzy("abc")).toEqual([]);
    expect(fuzzy("chape")).toEqual([]);
    // « poteaux » is one edit from « poteau » and two from neither other term; « plinthes » is a key of « plinthe ».
    expect(fuzzy("plinthes")).toEqual([]);
    expect(fuzzy("plaque de platrf")).toEqual([]);
  });

  it("takes a lower minimum confidence when asked", () => {
    expect(fuzzy("le gonx", 0.7)).toEqual([{ original: "gonx", replacement: "gond", confidence: 0.75, source: "fuzzy", autoApplied: false }]);
  });
});

describe("supporting operations", () => {
  it("protected phrases of a context, trimmed and without repeats", () => {
    expect(collectProtectedPhrases(null)).toEqual([]);
    expect(
      collectProtectedPhrases({
        projectName: "Résidence Les Tilleuls",
        lotName: "03 - Plâtrerie",
        companyName: " Ragreage Plus ",
        availableLots: [{ label: "03 - Plâtrerie", number: "03", name: "Plâtrerie" }, { label: "X", number: "", name: "Gros œuvre" }],
        availableCompanies: [{ name: "ragreage plus" }, { name: "Bati Sud" }],
      }),
    ).toEqual(["Résidence Les Tilleuls", "03 - Plâtrerie", "Ragreage Plus", "03", "Plâtrerie", "Gros œuvre", "Bati Sud"]);
    expect(dedupePhrases(["ab", "AB", "a", null, " cd "])).toEqual(["ab", "cd"]);
  });

  it("ranges: overlapping occurrences, merging and overlap test", () => {
    expect(findProtectedRanges("Aaaa", ["aa"])).toEqual([[0, 4]]);
    expect(mergeRanges([[5, 7], [0, 2], [2, 3]])).toEqual([[0, 3], [5, 7]]);
    expect(overlapsRange(3, 5, [[0, 3]])).toBe(false);
    expect(overlapsRange(2, 5, [[0, 3]])).toBe(true);
  });

  it("word bounds and edit distance", () => {
    expect(isWordBounded("a ba13.", 2, 6)).toBe(true);
    expect(isWordBounded("xba13", 1, 5)).toBe(false);
    expect(isWordBounded("ba13", 0, 5)).toBe(false);
    expect(isWordBounded("ba13", 2, 2)).toBe(false);
    expect(levenshtein("", "abc")).toBe(3);
    expect(levenshtein("chape", "chappe")).toBe(1);
    expect(levenshtein("kitten", "sitting")).toBe(3);
  });
});
