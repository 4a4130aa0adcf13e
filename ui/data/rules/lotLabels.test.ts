import { describe, expect, it } from "vitest";
import { findLotByLabel, formatLotLabel, lotHeading, lotLabelVariants } from "./lotLabels";

describe("lot labels", () => {
  it.each([
    ["PERSO_3", "Enduits", "Enduits"],
    ["07", "", "Lot 07"],
    [null, null, "Lot"],
    [" 07 ", " Menuiseries ", "Lot 07 - Menuiseries"],
  ])("heading of %j and %j is %j", (number, name, heading) => {
    expect(lotHeading(number, name)).toBe(heading);
  });

  it("gives the label variants and finds the first lot bearing a label", () => {
    expect(lotLabelVariants("07", "Menuiseries")).toEqual(["07 - Menuiseries", "Menuiseries"]);
    expect(lotLabelVariants("PERSO_1", "Abords")).toEqual(["PERSO_1 - Abords", "Abords"]);
    expect(formatLotLabel("perso_2", "Abords")).toBe("Abords");
    // The same parts given as one object, as the meeting pages call it.
    expect(formatLotLabel({ number: "07", name: "Menuiseries" })).toBe("07 - Menuiseries");
    expect(formatLotLabel({ number: "07", name: "Menuiseries", separator: " · " })).toBe("07 · Menuiseries");
    expect(formatLotLabel({ number: "PERSO_1", name: "Abords" })).toBe("Abords");
    const lots = [
      { id: "a", number: "07", name: "Menuiseries" },
      { id: "b", number: "08", name: "Menuiseries" },
    ];
    expect(findLotByLabel(lots, " Menuiseries ")?.id).toBe("a");
    expect(findLotByLabel(lots, "08 - Menuiseries")?.id).toBe("b");
    expect(findLotByLabel(lots, "menuiseries")).toBeNull();
    expect(findLotByLabel(lots, " ")).toBeNull();
  });
});
