import { describe, expect, it } from "vitest";

import { attendeesByCompanyId, orderAttendanceCompanies } from "./attendanceOrder";

describe("attendeesByCompanyId", () => {
  it("keeps the later row of a company and leaves out rows without company", () => {
    const rows = [
      { id: "a1", companyId: "a" },
      { id: "x", companyId: null },
      { id: "b1", companyId: "b" },
      { id: "a2", companyId: "a" },
    ];
    const map = attendeesByCompanyId(rows);
    expect([...map.entries()].map(([company, row]) => `${company}:${row.id}`)).toEqual(["a:a2", "b:b1"]);
  });
});

describe("orderAttendanceCompanies", () => {
  const companies = [
    { id: "plumber", name: "Plomberie Martin" },
    { id: "owner", name: "Mairie de Lyon" },
    { id: "architect", name: "Atelier Archi", trade: "Maître d'oeuvre" },
    { id: "mason", name: "Maçonnerie Dupont" },
    { id: "roofer", name: "Couverture Leroy" },
  ];
  const lots = [
    { companyId: "owner", number: "MOA", name: "Maître d'ouvrage" },
    { companyId: "mason", number: "02", name: "Gros œuvre" },
    { companyId: "roofer", number: "05", name: "Couverture" },
    { companyId: "plumber", number: "11", name: "Plomberie" },
  ];
  const rows = (summoned: string[]) => new Map(companies.map((c) => [c.id, { currentMeetingConvocation: summoned.includes(c.id) ? "summoned" : "not_summoned" }] as const));

  it("orders by group, owner, project management, enterprises by lot, when every company is summoned", () => {
    const all = rows(companies.map((c) => c.id));
    expect(orderAttendanceCompanies(companies, lots, all).map((c) => c.id)).toEqual(["owner", "architect", "mason", "roofer", "plumber"]);
  });

  it("puts the companies summoned to this meeting first, each part keeping the group order", () => {
    expect(orderAttendanceCompanies(companies, lots, rows(["plumber", "architect"])).map((c) => c.id)).toEqual(["architect", "plumber", "owner", "mason", "roofer"]);
  });

  it("puts a company without a row yet among those not summoned", () => {
    const map = rows(["roofer"]);
    map.delete("owner");
    expect(orderAttendanceCompanies(companies, lots, map).map((c) => c.id)).toEqual(["roofer", "owner", "architect", "mason", "plumber"]);
  });
});
