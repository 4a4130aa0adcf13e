import { describe, expect, it } from "vitest";
import { insertSummaryIntoBody, stripPreviousSummary, SUMMARY_HEADING } from "./meetingSummary";

const block = (summary: string) => `${SUMMARY_HEADING}\n\n${summary}\n`;

describe("insertSummaryIntoBody", () => {
  it.each([
    [
      "before the written-remarks paragraph, one empty line on each side",
      "Bonjour,\n\nConvoqués : A, B\n\nSauf observation écrite sous 8 jours, ce compte rendu vaut accord.\n\nCordialement,\nCamille",
      "Bonjour,\n\nConvoqués : A, B\n\n" + block("Point A") + "\nSauf observation écrite sous 8 jours, ce compte rendu vaut accord.\n\nCordialement,\nCamille",
    ],
    ["before the greeting when there is no such paragraph", "Bonjour,\nVoici le CR.\nCordialement,\nCamille", "Bonjour,\nVoici le CR.\n\n" + block("Point A") + "\nCordialement,\nCamille"],
    ["before a greeting that ends the body", "Bonjour,\nVoici le CR.\ncordialement  ", "Bonjour,\nVoici le CR.\n\n" + block("Point A") + "\ncordialement"],
    ["at the end without either", "Bonjour,\nVoici le CR.\n\n", "Bonjour,\nVoici le CR.\n\n" + block("Point A")],
    ["not at the very first character", "Cordialement,\nCamille", "Cordialement,\nCamille\n\n" + block("Point A")],
  ])("%s", (_case, body, expected) => {
    expect(insertSummaryIntoBody(body, "  Point A  ")).toBe(expected);
  });

  it("replaces an earlier summary instead of stacking a second one", () => {
    const once = insertSummaryIntoBody("Bonjour,\n\nSauf observation écrite, accord.\n\nCordialement", "Ancien");
    const twice = insertSummaryIntoBody(once, "Nouveau");
    expect(twice).toBe("Bonjour,\n\n" + block("Nouveau") + "\nSauf observation écrite, accord.\n\nCordialement");
  });

  it("drops an older « --- Synthèse IA: » tail, and a blank summary only strips", () => {
    expect(stripPreviousSummary("Bonjour,\nTexte\n\n---\nsynthèse ia: vieux texte\nencore")).toBe("Bonjour,\nTexte");
    expect(insertSummaryIntoBody("Bonjour,\n\n" + block("Vieux") + "  ", "   ")).toBe("Bonjour,");
  });
});
