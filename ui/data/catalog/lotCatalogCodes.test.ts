import { describe, expect, it } from "vitest";
import { compareCatalogCodes, matchCatalogLot } from "./lotCatalogCodes";

describe("catalogue codes", () => {
  it("orders numeric codes by value before the others, in French order", () => {
    const codes = ["MOE", "10", "08", "8", "Électricité", "elec", "2"];
    expect([...codes].sort(compareCatalogCodes)).toEqual(["2", "08", "8", "10", "elec", "Électricité", "MOE"]);
  });

  it("matches by code and name, else by name", () => {
    const catalogue = [
      { id: "x", code: "01", name: "VRD" },
      { id: "y", code: "02", name: "VRD" },
    ];
    expect(matchCatalogLot(catalogue, " 02 ", "VRD")?.id).toBe("y");
    expect(matchCatalogLot(catalogue, "99", "VRD")?.id).toBe("x");
    expect(matchCatalogLot(catalogue, "01", "vrd")).toBeNull();
  });
});
