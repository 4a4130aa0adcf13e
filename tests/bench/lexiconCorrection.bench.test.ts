// Local lexicon correction of a 5,000-word site text (target under 50 ms),
// printed for the record; the first call also builds the index, timed apart.

import { describe, expect, it } from "vitest";
import { buildLexiconIndex } from "../../ui/assist/lexiconIndex";
import { correctBeforeAi, correctWithLexicon } from "../../ui/assist/lexiconCorrection";
import { Figure, ROUNDS } from "./rounds";

/** Site-note sentences full of variants, abbreviations and plain words, repeated to the word count asked. */
function siteText(words: number): string {
  const sentences = [
    "Voir le cctp, puis le ragreage du sol au rdc avant la pose du carrelage.",
    "Plaque ba 13 fissurée au droit de la tremie, reprendre l'etancheite a l'air.",
    "Le moe demande le doe complet et le pv de reception signé.",
    "Garde corps manquant au R+1, securiser la zone et evacuer les gravats.",
    "Les menuiseries exterieures sont posées, calfeutrement à vérifier par l'entreprise.",
    "Isolation par l exterieur : reprise des angles, chevilles à remplacer.",
    "Faux plafond du hall : trappe de visite à prévoir, coordination avec le lot CVC.",
    "Réunion de chantier reportée, dernier rappel adressé à l'entreprise Ragreage Plus.",
  ];
  const out: string[] = [];
  let count = 0;
  for (let i = 0; count < words; i += 1) {
    const sentence = sentences[i % sentences.length];
    out.push(sentence);
    count += sentence.split(/\s+/).length;
  }
  return out.join(" ");
}

describe("lexicon correction benchmark", () => {
  it("corrects a 5,000-word text", () => {
    const text = siteText(5000);
    const words = text.split(/\s+/).length;
    const buildStart = performance.now();
    buildLexiconIndex();
    const buildMs = performance.now() - buildStart;
    const plain = new Figure(`correctWithLexicon, ${words} words, ${text.length} characters`, "ms", "< 50 ms");
    const protectedPass = new Figure("correctBeforeAi with a lot and a company protected", "ms", "< 50 ms");
    let corrections = 0;
    for (let round = 0; round < ROUNDS; round += 1) {
      let start = performance.now();
      corrections = correctWithLexicon(text).corrections.length;
      plain.add(performance.now() - start);
      start = performance.now();
      correctBeforeAi(text, { lotName: "05 - Plâtrerie", companyName: "Ragreage Plus" });
      protectedPass.add(performance.now() - start);
    }
    expect(corrections).toBeGreaterThan(0);
    console.info(`[bench] lexicon index build: ${buildMs.toFixed(1)} ms`);
    console.info(`[bench] ${plain.summary()}; ${corrections} corrections`);
    console.info(`[bench] ${protectedPass.summary()}`);
  });
});
