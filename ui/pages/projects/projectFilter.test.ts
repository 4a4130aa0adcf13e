import { describe, expect, it } from "vitest";

import { filterProjects, type ProjectStatusFilter } from "./projectFilter";

const projects = [
  { name: "Résidence Les Tilleuls", city: "lyon", address: "12 rue des Lilas", clientName: "SCI Horizon", reference: "RT-24", status: "active" as const },
  { name: "Gymnase", city: "Villeurbanne", address: null, clientName: null, reference: null, status: "paused" as const },
  { name: "École Jean Moulin", city: "", address: "3 avenue Berthelot", clientName: "Ville de Lyon", reference: "EJM", status: "completed" as const },
];

describe("project search and filter", () => {
  it.each<[string, ProjectStatusFilter, string[]]>([
    ["", "all", ["Résidence Les Tilleuls", "Gymnase", "École Jean Moulin"]],
    ["   ", "all", ["Résidence Les Tilleuls", "Gymnase", "École Jean Moulin"]],
    ["LYON", "all", ["Résidence Les Tilleuls", "École Jean Moulin"]],
    ["  rue des lilas ", "all", ["Résidence Les Tilleuls"]],
    ["horizon", "all", ["Résidence Les Tilleuls"]],
    ["ejm", "all", ["École Jean Moulin"]],
    // The join holds single spaces between the parts: a text across two of them matches.
    ["villeurbanne", "paused", ["Gymnase"]],
    ["gymnase villeurbanne", "all", ["Gymnase"]],
    ["tilleuls", "paused", []],
    ["", "completed", ["École Jean Moulin"]],
    ["", "active", ["Résidence Les Tilleuls"]],
  ])("%j with filter %s", (search, status, names) => {
    expect(filterProjects(projects, search, status).map((p) => p.name)).toEqual(names);
  });
});
