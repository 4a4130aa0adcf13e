// The built-in construction lexicon ("Lexique bâtiment"): French building-trade
// terms with their canonical spelling and the variant forms that site notes and
// dictation use. Read-only data; the correction engine indexes it and nothing
// sends it to the cloud service.

import termsJson from "./buildingLexiconTerms.json?raw";

export type LexiconTermKind = "action" | "terme" | "ouvrage" | "matériau" | "opération" | "équipement" | "sigle" | "document";

export interface CorrectionThresholds {
  autoCorrectionMinScore: number;
  suggestionMinScore: number;
}

export interface LexiconTerm {
  canonical: string;
  normalized: string;
  kind: LexiconTermKind;
  aliases: string[];
  source: "source_xlsx" | "ajout_cr_chantier";
  protected: boolean;
  aliasCount: number;
}

/** A term that is never corrected automatically, only suggested. */
export interface LexiconReviewTerm {
  canonical: string;
  normalized: string;
  raw: string[];
  reason: string;
}

export interface BuildingLexicon {
  version: string;
  usage: string;
  correctionThresholds: CorrectionThresholds;
  termsCount: number;
  reviewTermsCount: number;
  terms: LexiconTerm[];
  reviewTerms: LexiconReviewTerm[];
  aliasPolicy: { principle: string; generatedFrom: string[]; safety: string };
  aliasStats: { termsWithAliases: number; termsWithoutAliases: number; totalAliases: number; maxAliasesPerTerm: number };
  ambiguousAliasesRemovedCount: number;
}

const REVIEW_REASON = "terme source à vérifier avant correction automatique";

const REVIEW_CANONICALS = [
  ["ailler", "ailler"],
  ["coaguler", "coaguler"],
  ["dosser", "dosser"],
  ["égrener", "egrener"],
  ["égriser", "egriser"],
  ["foreturer", "foreturer"],
  ["fusionner", "fusionner"],
  ["fustiger", "fustiger"],
  ["grappiner", "grappiner"],
  ["lameller", "lameller"],
  ["panoter", "panoter"],
  ["pointiller", "pointiller"],
  ["rigoler", "rigoler"],
  ["saboter", "saboter"],
  ["scalper", "scalper"],
  ["taillader", "taillader"],
  ["talquer", "talquer"],
  ["verrer", "verrer"],
] as const;

export const BUILDING_LEXICON: BuildingLexicon = {
  version: "2026-05-11-aliases-v2",
  usage:
    "Lexique bâtiment global avec alias enrichis pour correction locale et dictée avant appel IA. Ne pas envoyer la liste complète au modèle IA.",
  correctionThresholds: { autoCorrectionMinScore: 0.92, suggestionMinScore: 0.78 },
  termsCount: 658,
  reviewTermsCount: 18,
  terms: JSON.parse(termsJson) as LexiconTerm[],
  reviewTerms: REVIEW_CANONICALS.map(([canonical, normalized]) => ({ canonical, normalized, raw: [canonical], reason: REVIEW_REASON })),
  aliasPolicy: {
    principle: "alias globaux, non classés par corps d’état",
    generatedFrom: [
      "variantes sans accents",
      "singulier/pluriel prudents sur mots simples",
      "traits d’union remplacés par espaces",
      "apostrophes remplacées/supprimées",
      "formes dictées fréquentes",
      "sigles épelés",
      "variantes métier manuelles",
    ],
    safety: "les alias ambigus ou pointant vers un autre terme canonique sont supprimés automatiquement, sauf variantes visuelles du même terme",
  },
  aliasStats: { termsWithAliases: 653, termsWithoutAliases: 5, totalAliases: 2688, maxAliasesPerTerm: 10 },
  ambiguousAliasesRemovedCount: 3,
};
