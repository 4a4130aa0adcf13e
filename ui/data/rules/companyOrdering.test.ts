import { describe, expect, it } from "vitest";
import {
  MOE_CATEGORY_MARKER,
  NO_SORT_KEY,
  applyLotCatalogCategories,
  lotParticipantGroup,
  lotSortKey,
  parseLotNumber,
  sortAttendeesByGroup,
  sortCompaniesByGroup,
  sortEnterpriseAttendees,
} from "./companyOrdering";

describe("lot groups and keys", () => {
  it.each([
    [{ number: "MOA", name: "Maître d'ouvrage", color: MOE_CATEGORY_MARKER }, "moe"],
    [{ number: "MOA", name: "Maître d'ouvrage" }, "moa"],
    [{ number: "X", name: "Maître d'oeuvre" }, "moe"],
    [{ number: "X", name: "Maître d'œuvre" }, "enterprise"],
    [{ number: "03", name: "Béton armé" }, "moe"],
    [{ number: "07", name: "Menuiseries" }, "enterprise"],
  ])("%j is %s", (lot, group) => {
    expect(lotParticipantGroup(lot)).toBe(group);
  });

  it("reads lot numbers and keys", () => {
    expect([parseLotNumber("Lot 12B"), parseLotNumber("PERSO_7"), parseLotNumber("12345"), parseLotNumber("  ")]).toEqual([12, 7, 1234, null]);
    expect([lotSortKey({ number: "07" }), lotSortKey({ number: "MOA", displayOrder: 102 }), lotSortKey({})]).toEqual([7, 102, NO_SORT_KEY]);
  });
});

describe("sortCompaniesByGroup", () => {
  it("puts the owner, then project management, then enterprises by their first lot, then by name", () => {
    const companies = [
      { id: "e10", name: "Zinc" },
      { id: "e7", name: "Alu" },
      { id: "moe", name: "Cabinet", trade: "Pilotage" },
      { id: "moa", name: "Mairie" },
      { id: "none", name: "Bois" },
    ];
    const lots = [
      { companyId: "e10", number: "10", name: "Plâtrerie" },
      { companyId: "e7", number: "07", name: "Menuiseries" },
      { companyId: "moa", number: "05", name: "Couverture" },
      { companyId: "moa", number: "MOA", name: "Maître d'ouvrage" },
    ];
    expect(sortCompaniesByGroup(companies, lots).map((c) => c.id)).toEqual(["moa", "moe", "e7", "e10", "none"]);
  });

  it("marks lots made from a moe catalogue entry", () => {
    const marked = applyLotCatalogCategories<{ number: string; name: string; color?: string | null }>([{ number: "X", name: "Architecte" }, { number: "01", name: "VRD" }], [
      { code: "ARCHITECTE", name: "Architecte", category: "moe", isActive: true },
      { code: "01", name: "VRD", category: "chantier", isActive: true },
    ]);
    expect(marked.map((l) => l.color ?? null)).toEqual([MOE_CATEGORY_MARKER, null]);
  });
});

describe("report participants", () => {
  const participants = [
    { id: "e-zinc", participantGroup: "enterprise", enterpriseLotSortOrder: 10, companyName: "Zinguerie", name: "Paul" },
    { id: "e-alu2", participantGroup: "enterprise", enterpriseLotSortOrder: 7, companyName: "Alu Sud", name: "Zoé" },
    { id: "e-alu1", participantGroup: "enterprise", enterpriseLotSortOrder: 7, companyName: "alu sud", name: "Émile" },
    { id: "e-none", participantGroup: "enterprise", enterpriseLotSortOrder: NO_SORT_KEY, companyName: "Aménagement", name: "Luc" },
    { id: "moe", participantGroup: "moe", enterpriseLotSortOrder: NO_SORT_KEY, companyName: "Cabinet", name: "Anne" },
    { id: "moa", participantGroup: "moa", enterpriseLotSortOrder: NO_SORT_KEY, companyName: "Ville", name: "Marc" },
  ];

  it("by group, then company name, then name (accents and case ignored)", () => {
    expect(sortAttendeesByGroup(participants).map((p) => p.id)).toEqual(["moa", "moe", "e-alu1", "e-alu2", "e-none", "e-zinc"]);
  });

  it("enterprises by their first lot, those without one last", () => {
    expect(sortEnterpriseAttendees(participants.filter((p) => p.participantGroup === "enterprise")).map((p) => p.id)).toEqual(["e-alu1", "e-alu2", "e-zinc", "e-none"]);
  });
});
