import { describe, expect, it } from "vitest";

import type { Observation } from "../../data/repositories/observationRecords";
import type { ObservationSubcategory } from "../../data/repositories/observationSubcategoriesRepository";
import {
  buildObservationGroups,
  filterObservations,
  foldingDefaults,
  groupBySubcategory,
  moveNeighbour,
  observationSiblings,
  reconcileFolding,
  sortObservationsForDisplay,
  type ObservationFilters,
} from "./observationGroups";

function obs(id: string, over: Partial<Observation> = {}): Observation {
  return {
    id,
    projectId: "p",
    meetingId: "m",
    lotId: null,
    companyId: null,
    subcategoryId: null,
    rawText: id,
    formattedText: null,
    status: "todo",
    priority: "normal",
    dueDate: null,
    carriedFromObservationId: null,
    markedDoneAtMeetingId: null,
    pdfStrikethrough: false,
    isIncludedInReport: true,
    displayOrder: 0,
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "",
    deletedAt: null,
    ...over,
  };
}

function sub(id: string, lotId: string | null, name = id): ObservationSubcategory {
  return { id, projectId: "p", lotId, name, displayOrder: 0, createdAt: "", updatedAt: "", deletedAt: null };
}

const context = {
  lotLabels: new Map([
    ["l02", "02 - Gros œuvre"],
    ["l05", "05 - Couverture"],
    ["lE", "Électricité"],
  ]),
  companiesById: new Map([
    ["cM", { name: "Maçonnerie Dupont" }],
    ["cR", { name: "Couverture Leroy" }],
  ]),
};

const ALL: ObservationFilters = { searchText: "", statusFilter: "all", lotFilter: "all" };

describe("display order and siblings", () => {
  it("sorts by display order, then creation time, then id, as text", () => {
    const list = [
      obs("b", { displayOrder: 1, createdAt: "2026-01-02" }),
      obs("c", { displayOrder: 0, createdAt: "2026-01-03" }),
      obs("a", { displayOrder: 1, createdAt: "2026-01-02" }),
      obs("d", { displayOrder: 0, createdAt: "2026-01-01" }),
      obs("e", { displayOrder: -1, createdAt: "2027" }),
    ];
    expect(sortObservationsForDisplay(list).map((o) => o.id)).toEqual(["e", "d", "c", "a", "b"]);
  });

  // Another lot's observation between two of lot 02 in the meeting's order.
  const meeting = [
    obs("g1", { displayOrder: 0 }),
    obs("a1", { lotId: "l02", displayOrder: 0 }),
    obs("x1", { lotId: "l05", displayOrder: 1 }),
    obs("a2", { lotId: "l02", displayOrder: 1 }),
    obs("s1", { lotId: "l02", subcategoryId: "s", displayOrder: 2 }),
    obs("other", { lotId: "l02", meetingId: "m2", displayOrder: 3 }),
    obs("g2", { displayOrder: 1 }),
  ];

  it.each([
    ["a1", ["a1", "a2"]],
    ["s1", ["s1"]],
    ["g2", ["g1", "g2"]],
  ])("siblings of %s share meeting, lot and subcategory", (id, expected) => {
    expect(observationSiblings(meeting, meeting.find((o) => o.id === id)!).map((o) => o.id)).toEqual(expected);
  });

  it.each([
    ["a1", "up", null],
    ["a1", "down", "a2"],
    ["a2", "down", null],
    ["a2", "up", "a1"],
    ["s1", "up", null],
    ["g1", "down", "g2"],
    ["missing", "down", null],
  ] as const)("moving %s %s swaps with %s", (id, direction, neighbour) => {
    expect(moveNeighbour(meeting, id, direction)?.id ?? null).toBe(neighbour);
  });
});

describe("filtering", () => {
  const list = [
    obs("g", { rawText: "Nettoyage du préau" }),
    obs("m", { lotId: "l02", companyId: "cM", rawText: "Enduit", status: "done" }),
    obs("r", { lotId: "l05", companyId: "cR", rawText: "Tuiles", formattedText: "Tuiles cassées à REMPLACER" }),
  ];
  it.each([
    [{}, ["g", "m", "r"]],
    [{ statusFilter: "done" }, ["m"]],
    [{ lotFilter: "general" }, ["g"]],
    [{ lotFilter: "l05" }, ["r"]],
    [{ searchText: "  remplacer " }, ["r"]],
    [{ searchText: "gros ŒUVRE" }, ["m"]],
    [{ searchText: "dupont" }, ["m"]],
    [{ lotFilter: "general", searchText: "zzz" }, []],
  ] as const)("%o keeps %o", (filters, expected) => {
    expect(filterObservations(list, { ...ALL, ...filters }, context).map((o) => o.id)).toEqual(expected);
  });
});

describe("groups", () => {
  it("puts general first, then lots by label in French collation, an unknown lot by its id", () => {
    const list = [
      obs("e", { lotId: "lE", companyId: "cM" }),
      obs("u", { lotId: "0-unknown" }),
      obs("r1", { lotId: "l05", companyId: "cR" }),
      obs("r2", { lotId: "l05", companyId: "cM" }),
      obs("g1"),
      obs("g2"),
      obs("m", { lotId: "l02", companyId: "gone" }),
    ];
    expect(buildObservationGroups(list, context).map((g) => [g.title, g.subtitle, g.count])).toEqual([
      ["Généralités", "2 observation(s) hors lot", 2],
      ["Lot non défini", "1 observation(s) · Sans entreprise liée", 1],
      ["02 - Gros œuvre", "1 observation(s) · Entreprise", 1],
      ["05 - Couverture", "2 observation(s) · 2 entreprises", 2],
      ["Électricité", "1 observation(s) · Maçonnerie Dupont", 1],
    ]);
    expect(buildObservationGroups([], context)).toEqual([]);
  });

  it("lists unknown subcategories and those of another lot with the ones without, then each known subcategory in order", () => {
    const subcategories = [sub("gen", null, "Sécurité"), sub("s2", "l02", "Façade"), sub("s1", "l02", "Toiture"), sub("empty", "l02")];
    const list = [
      obs("plain", { lotId: "l02", displayOrder: 2 }),
      obs("elsewhere", { lotId: "l02", subcategoryId: "gen", displayOrder: 1 }),
      obs("remote", { lotId: "l02", subcategoryId: "from-another-computer", displayOrder: 0 }),
      obs("t", { lotId: "l02", subcategoryId: "s1" }),
      obs("f2", { lotId: "l02", subcategoryId: "s2", displayOrder: 1 }),
      obs("f1", { lotId: "l02", subcategoryId: "s2", displayOrder: 0 }),
    ];
    const { plain, subgroups } = groupBySubcategory(list, { kind: "lot", lotId: "l02" }, subcategories);
    expect(plain.map((o) => o.id)).toEqual(["remote", "elsewhere", "plain"]);
    expect(subgroups.map((s) => [s.subcategory.name, s.observations.map((o) => o.id)])).toEqual([
      ["Façade", ["f1", "f2"]],
      ["Toiture", ["t"]],
    ]);
  });
});

describe("folding", () => {
  const subcategories = [sub("s1", "l02"), sub("s2", "l02")];
  const list = [obs("g"), obs("a", { lotId: "l02", subcategoryId: "s1" }), obs("b", { lotId: "l02", subcategoryId: "s2" }), obs("c", { lotId: "l05" })];
  const defaults = (filtering: boolean, editedId: string | null, filtered = list) =>
    foldingDefaults({ groups: buildObservationGroups(filtered, context), filtered, subcategories, filtering, editedId });

  it("opens the first group, the group of the edited observation, or every group while filtering", () => {
    const open = (parts: Array<{ key: string; defaultOpen: boolean }>) => parts.filter((p) => p.defaultOpen).map((p) => p.key);
    expect(open(defaults(false, null).groupParts)).toEqual(["general"]);
    expect(open(defaults(false, "c").groupParts)).toEqual(["general", "l05"]);
    expect(open(defaults(true, null).groupParts)).toEqual(["general", "l02", "l05"]);
    // Without general observations, the first subgroup of the first group opens too.
    const lotsOnly = list.filter((o) => o.lotId);
    expect(open(defaults(false, null, lotsOnly).subgroupParts)).toEqual(["l02::s1"]);
    expect(open(defaults(false, "b").subgroupParts)).toEqual(["l02::s2"]);
  });

  it("keeps a state once given, forgets a part no longer shown, and gives back the same map when nothing changed", () => {
    const first = reconcileFolding(new Map(), defaults(false, null).groupParts);
    expect([...first]).toEqual([
      ["general", true],
      ["l02", false],
      ["l05", false],
    ]);
    const folded = new Map(first).set("general", false);
    expect(reconcileFolding(folded, defaults(false, null).groupParts)).toBe(folded);
    const withoutGeneral = reconcileFolding(folded, defaults(false, null, list.slice(1)).groupParts);
    expect([...withoutGeneral]).toEqual([
      ["l02", false],
      ["l05", false],
    ]);
    expect(reconcileFolding(withoutGeneral, defaults(false, null).groupParts).get("general")).toBe(true);
  });
});
