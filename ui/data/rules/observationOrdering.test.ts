import { describe, expect, it } from "vitest";

import { MOE_CATEGORY_MARKER } from "./companyOrdering";
import { observationCompanyTitle, observationGroupOf, observationLotSortKey, observationPreview, sortCarryOverObservations } from "./observationOrdering";

const LOTS = new Map([
  ["moa", { id: "moa", companyId: "owner", number: "MOA", name: "Maître d'ouvrage" }],
  ["archi", { id: "archi", companyId: "architect", number: "X", name: "Architecte" }],
  ["survey", { id: "survey", companyId: null, number: "Géomètre", name: "Géomètre" }],
  ["marked", { id: "marked", companyId: null, number: "12", name: "Assistance", color: MOE_CATEGORY_MARKER }],
  ["l02", { id: "l02", companyId: "mason", number: "02", name: "Gros œuvre" }],
  ["l10", { id: "l10", companyId: "plumber", number: "10", name: "Plomberie" }],
  ["l07", { id: "l07", companyId: "ghost", number: "07", name: "Menuiseries" }],
]);
const COMPANIES = new Map([
  ["owner", { name: "Ville de Lyon" }],
  ["architect", { name: "Atelier Archipel" }],
  ["mason", { name: "Maçonnerie Dupont" }],
  ["plumber", { name: "  " }],
]);

describe("observation texts", () => {
  it.each([
    [{ formattedText: "  Texte mis en forme ", rawText: "brut" }, "Texte mis en forme"],
    [{ formattedText: "   ", rawText: " Reprendre\n\tl'enduit  du préau " }, "Reprendre l'enduit du préau"],
    [{ formattedText: null, rawText: "" }, "(Sans texte)"],
    [{}, "(Sans texte)"],
    [{ rawText: "é".repeat(100) }, "é".repeat(100)],
    [{ rawText: `${"a".repeat(100)}b` }, `${"a".repeat(100)}…`],
  ])("%j previews as %j", (observation, expected) => {
    expect(observationPreview(observation)).toBe(expected);
  });
});

describe("observation company title and group", () => {
  it.each([
    [{ companyId: " mason ", lotId: "l10" }, "Maçonnerie Dupont"],
    [{ companyId: "plumber" }, "Entreprise non renseignée"],
    [{ companyId: "gone" }, "Entreprise non renseignée"],
    [{ companyId: "", lotId: "l02" }, "Maçonnerie Dupont"],
    [{ lotId: "l07" }, "Entreprise non renseignée"],
    [{ lotId: "survey" }, "Généralités"],
    [{}, "Généralités"],
  ])("%j is titled %j", (observation, expected) => {
    expect(observationCompanyTitle(observation, COMPANIES, LOTS)).toBe(expected);
  });

  it.each([
    ["moa", "moa"],
    ["archi", "moe"],
    ["survey", "enterprise"],
    ["marked", "enterprise"],
    ["l02", "enterprise"],
    ["gone", "general"],
    [null, "general"],
  ])("an observation of lot %s is %s", (lotId, group) => {
    expect(observationGroupOf({ lotId }, LOTS)).toBe(group);
  });

  it("keys an observation by its lot, after every lot without one", () => {
    expect([observationLotSortKey({ lotId: "l02" }, LOTS), observationLotSortKey({ lotId: "l10" }, LOTS), observationLotSortKey({}, LOTS)]).toEqual([2, 10, Number.MAX_SAFE_INTEGER]);
  });
});

describe("sortCarryOverObservations", () => {
  const observations = [
    { id: "general", rawText: "Accès chantier" },
    { id: "plumbing", lotId: "l10", rawText: "Essais" },
    { id: "masonB", lotId: "l02", rawText: "Reprise enduit" },
    { id: "masonA", lotId: "l02", rawText: "appuis de fenêtre" },
    { id: "owner", lotId: "moa", rawText: "Validation des teintes" },
    { id: "architect", lotId: "archi", rawText: "Plans" },
  ];

  it("business: owner, management, enterprises by lot, then general last; then company title and text", () => {
    expect(sortCarryOverObservations(observations, "business", COMPANIES, LOTS).map((o) => o.id)).toEqual(["owner", "architect", "masonA", "masonB", "plumbing", "general"]);
  });

  it("company: by company title, then text, without touching the input", () => {
    const input = [...observations];
    expect(sortCarryOverObservations(input, "company", COMPANIES, LOTS).map((o) => o.id)).toEqual(["architect", "plumbing", "general", "masonA", "masonB", "owner"]);
    expect(input).toEqual(observations);
  });
});
