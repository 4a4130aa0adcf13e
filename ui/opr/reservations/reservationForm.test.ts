import { describe, expect, it } from "vitest";

import type { OprLocation, OprObservation } from "../../data/repositories/opr/oprRecords";
import { fieldsOf, NEW_RESERVATION, valuesOf } from "./reservationForm";

const stored = (over: Partial<OprObservation>) =>
  ({ title: "Titre", findingText: null, requiredCorrectionText: null, nature: "defect", severity: "blocking", accountability: "shared", dueAt: null, ...over }) as OprObservation;

const hall = { id: "loc-hall", name: "Hall" } as OprLocation;

describe("the reservation form", () => {
  it.each([
    ["a finding", "Fissure", "Fissure"],
    ["no finding", null, "Titre"],
    ["an empty finding", "", "Titre"],
  ])("shows %s as the finding of the reservation, else its title", (_case, findingText, shown) => {
    expect(fieldsOf(stored({ findingText })).findingText).toBe(shown);
  });

  it.each([
    ["a location of the session", "loc-hall", { locationId: "loc-hall", locationLabelSnapshot: "Hall" }],
    ["no location", "", { locationId: null, locationLabelSnapshot: null }],
    ["a location no longer listed", "loc-gone", { locationId: null, locationLabelSnapshot: null }],
  ])("writes %s as its id and name", (_case, locationId, written) => {
    expect(valuesOf({ ...NEW_RESERVATION, findingText: "x", locationId }, [hall])).toMatchObject(written);
  });

  it("writes the finding as typed and other blank texts as none, and never touches the lot and company links", () => {
    const values = valuesOf({ ...NEW_RESERVATION, findingText: " Fissure ", requiredCorrectionText: "  ", lotLabelSnapshot: " 03 - Gros œuvre ", enterpriseResponse: " " }, []);
    expect(values).toMatchObject({ findingText: " Fissure ", requiredCorrectionText: null, lotLabelSnapshot: "03 - Gros œuvre", enterpriseResponse: null, dueAt: null });
    expect(Object.keys(values)).not.toContain("lotId");
    expect(Object.keys(values)).not.toContain("companyId");
  });
});
