import { describe, expect, it } from "vitest";
import { BUILDING_LEXICON, type LexiconTermKind } from "./buildingLexicon";
import { buildLexiconIndex, buildLexiconIndexFrom, validateLexicon } from "./lexiconIndex";
import { normalizeLexiconText } from "./lexiconText";

const { terms, reviewTerms } = BUILDING_LEXICON;
const byCanonical = new Map(terms.map((term) => [term.canonical, term]));
const countBy = <T>(values: T[]) => values.reduce((counts, value) => counts.set(value, (counts.get(value) ?? 0) + 1), new Map<T, number>());

/** The fold of the tool that produced the lexicon: signs to spaces, accents and the œ ligature dropped. */
const toolFold = (text: string) =>
  text.toLowerCase().normalize("NFD").replace(/\p{M}+/gu, "").replace(/œ/g, "").replace(/['’\-/]/g, " ").replace(/\s+/g, " ").trim();

describe("the built-in construction lexicon", () => {
  it("passes validation unchanged, with its counts", () => {
    const validated = validateLexicon(BUILDING_LEXICON);
    expect(validated.terms).toHaveLength(658);
    expect(validated.reviewTerms).toHaveLength(18);
    expect(validated.version).toBe("2026-05-11-aliases-v2");
    expect(validated.correctionThresholds).toEqual({ autoCorrectionMinScore: 0.92, suggestionMinScore: 0.78 });
    expect(BUILDING_LEXICON.termsCount).toBe(terms.length);
    expect(BUILDING_LEXICON.reviewTermsCount).toBe(reviewTerms.length);
  });

  it("holds the counts by kind, source, protection and alias number", () => {
    expect(Object.fromEntries(countBy(terms.map((term) => term.kind)))).toEqual({
      action: 219, terme: 169, ouvrage: 79, matériau: 78, opération: 53, équipement: 36, sigle: 15, document: 9,
    });
    expect(Object.fromEntries(countBy(terms.map((term) => term.source)))).toEqual({ source_xlsx: 593, ajout_cr_chantier: 65 });
    const protectedTerms = terms.filter((term) => term.protected);
    expect(protectedTerms.map((term) => term.canonical).sort()).toEqual(
      [...terms.filter((term) => term.kind === "sigle" && term.canonical !== "MEX").map((term) => term.canonical), "PV de réception"].sort(),
    );
    expect(protectedTerms.every((term) => term.source === "ajout_cr_chantier")).toBe(true);
    expect(Object.fromEntries(countBy(terms.map((term) => term.aliases.length)))).toEqual({
      0: 5, 1: 125, 2: 126, 3: 36, 4: 89, 5: 30, 6: 168, 7: 11, 8: 4, 9: 60, 10: 4,
    });
    const totalAliases = terms.reduce((sum, term) => sum + term.aliases.length, 0);
    expect(BUILDING_LEXICON.aliasStats).toEqual({ termsWithAliases: 653, termsWithoutAliases: 5, totalAliases, maxAliasesPerTerm: 10 });
    expect(totalAliases).toBe(2688);
  });

  it("keeps aliasCount, the boundaries of every form and the review list apart", () => {
    const edge = /^[\p{L}\p{N}](.*[\p{L}\p{N}])?$/su;
    for (const term of terms) {
      expect(term.aliasCount, term.canonical).toBe(term.aliases.length);
      expect(term.aliases.length).toBeLessThanOrEqual(10);
      for (const form of [term.canonical, ...term.aliases]) expect(form, term.canonical).toMatch(edge);
    }
    const mainCanonicals = new Set(terms.map((term) => term.canonical));
    expect(reviewTerms.filter((term) => mainCanonicals.has(term.canonical))).toEqual([]);
    expect(reviewTerms.every((term) => term.raw.length === 1 && term.raw[0] === term.canonical)).toBe(true);
  });

  it("gives each term the fold of its canonical as normalized, differing from the engine key for 20 terms", () => {
    const differing: string[] = [];
    for (const term of terms) {
      expect(term.normalized, term.canonical).toBe(toolFold(term.canonical));
      if (term.normalized !== normalizeLexiconText(term.canonical)) differing.push(term.canonical);
    }
    expect(differing).toHaveLength(20);
    expect(differing.filter((canonical) => canonical.includes("'"))).toHaveLength(19);
    expect(differing).toContain("mise en œuvre");
    expect(byCanonical.get("mise en œuvre")?.normalized).toBe("mise en uvre");
  });

  it("orders terms by kind, then by normalized form but for the one ouvrage pair", () => {
    const kinds: LexiconTermKind[] = ["sigle", "document", "action", "opération", "ouvrage", "équipement", "matériau", "terme"];
    const kindRank = terms.map((term) => kinds.indexOf(term.kind));
    expect(kindRank).toEqual([...kindRank].sort((a, b) => a - b));
    const outOfOrder = terms.filter((term, i) => i > 0 && terms[i - 1].kind === term.kind && terms[i - 1].normalized > term.normalized);
    expect(outOfOrder.map((term) => term.canonical)).toEqual(["poutre-caisson"]);
  });

  it("carries the sample terms as given", () => {
    expect(byCanonical.get("BA13")).toEqual({
      canonical: "BA13", normalized: "ba13", kind: "sigle", source: "ajout_cr_chantier", protected: true, aliasCount: 8,
      aliases: ["b a 1 3", "b a 13", "ba 13", "ba treize", "ba13", "béa treize", "plaque ba 13", "plaque ba13"],
    });
    expect(byCanonical.get("aérer")?.aliases).toEqual(["aere", "aeré", "aére", "aéré", "aérée", "aérées", "aerer", "aérers", "aérés"]);
    expect(byCanonical.get("ragréage")?.aliases).toEqual(["ragreage", "ragréages"]);
    expect(byCanonical.get("charpente")?.aliases).toEqual([]);
    expect(byCanonical.get("PV de réception")?.aliases).toHaveLength(9);
    expect(byCanonical.get("étanchéité à l'air")?.aliases).toEqual(expect.arrayContaining(["etancheite a lair", "étanchéités à l'air", "test infiltrométrie"]));
    expect(byCanonical.get("étanchéité à l'air")?.aliases).toHaveLength(10);
    expect(byCanonical.get("isolation par l'extérieur")?.aliases).toEqual(expect.arrayContaining(["i t e", "ite", "isolation thermique extérieure"]));
    const acronymAliases = Object.fromEntries(terms.filter((term) => term.kind === "sigle").map((term) => [term.canonical, term.aliases.length]));
    expect(acronymAliases).toEqual({ BA13: 8, BET: 5, CCTP: 4, DCE: 3, DICT: 4, DOE: 4, DPGF: 4, DTU: 4, GPA: 4, MEX: 3, MOA: 7, MOE: 7, OPC: 3, OPR: 4, PPSPS: 4 });
  });

  it("indexes 2,581 keys, none ambiguous, with the longest surface of 43 characters", () => {
    const state = buildLexiconIndex();
    const entries = [...state.index.values()];
    expect(state.index.size).toBe(2581);
    expect(entries.filter((entry) => entry.kind === "ambiguous")).toEqual([]);
    expect(state.uniqueActiveKeys).toHaveLength(2563);
    expect(entries.filter((entry) => entry.kind === "unique" && entry.target.status === "verify")).toHaveLength(18);
    expect(state.longestSurfaceLength).toBe(43);
    expect("cahier des clauses techniques particulières").toHaveLength(43);
    for (const form of ["mise en œuvre", "mise en uvre", "mise en oeuvre"]) expect(state.canonicalByKey.get(normalizeLexiconText(form)), form).toBe("mise en œuvre");
  });
});

describe("validateLexicon and the index build on other data", () => {
  it("refuses a malformed root or a missing term list", () => {
    for (const root of [null, [], "x", 3]) expect(() => validateLexicon(root)).toThrow("Lexique bâtiment : racine invalide.");
    expect(() => validateLexicon({ terms: {} })).toThrow("Lexique bâtiment : tableau terms manquant.");
  });

  it("drops malformed terms and thresholds silently, clamps thresholds and merges ambiguous keys", () => {
    const state = buildLexiconIndexFrom({
      correctionThresholds: { autoCorrectionMinScore: 3, suggestionMinScore: "0.5" },
      terms: [
        { canonical: "chape", normalized: "chape", aliases: ["chapes", 4, "  "] },
        { canonical: "chappe", normalized: "chappe", aliases: ["chapes"] },
        { canonical: "sans alias" },
        "texte",
      ],
      reviewTerms: [{ canonical: "égrener", normalized: "egrener", raw: ["egrener"] }, { canonical: "x" }],
    });
    expect(state.thresholds).toEqual({ autoCorrectionMinScore: 1, suggestionMinScore: 0.78 });
    expect(state.index.get("chapes")).toEqual({ kind: "ambiguous", targets: [{ canonical: "chape", status: "active" }, { canonical: "chappe", status: "active" }] });
    expect(state.index.get("egrener")).toEqual({ kind: "unique", target: { canonical: "égrener", status: "verify" } });
    expect(state.uniqueActiveKeys).toEqual(["chape", "chappe"]);
  });
});
