import { describe, expect, it } from "vitest";
import { dedupeAttendees, foldForMatch, type DedupeAttendee } from "./attendeeDedupe";

const row = (over: Partial<DedupeAttendee> & { id: string }): DedupeAttendee & { id: string } => ({
  companyId: null,
  name: "X",
  role: null,
  email: null,
  phone: null,
  presenceStatus: "present",
  currentMeetingConvocation: "summoned",
  updatedAt: "2026-01-01T00:00:00.000Z",
  ...over,
});

describe("dedupeAttendees", () => {
  it("keeps the most complete row of a company, then the latest updated, then the first", () => {
    const bare = row({ id: "bare", companyId: "c1", name: "Martin" });
    const full = row({ id: "full", companyId: "c1", name: "Martin", role: "Conducteur", email: "a@b.fr", phone: "01" });
    expect(dedupeAttendees([bare, full]).map((r) => r.id)).toEqual(["full"]);
    const older = row({ id: "older", companyId: "c2", name: "Durand" });
    const newer = row({ id: "newer", companyId: "c2", name: "Durand", updatedAt: "2026-02-01T00:00:00.000Z" });
    expect(dedupeAttendees([older, newer]).map((r) => r.id)).toEqual(["newer"]);
    const first = row({ id: "first", companyId: "c3" });
    const second = row({ id: "second", companyId: "c3" });
    expect(dedupeAttendees([first, second]).map((r) => r.id)).toEqual(["first"]);
  });

  it("counts a row without company whose name folds to a company's name as that company's", () => {
    const named = row({ id: "named", name: "  maçonnerie-MARTIN " });
    const company = row({ id: "company", companyId: "c1", name: "Maçonnerie Martin" });
    const person = row({ id: "person", name: "Élodie" });
    const kept = dedupeAttendees([named, company, person], [{ id: "c1", name: "Maconnerie Martin" }]);
    expect(kept.map((r) => r.id)).toEqual(["person", "company"]);
  });

  it("folds accents, punctuation and case", () => {
    expect(foldForMatch(" Maître d'ouvrage ")).toBe("MAITRE D OUVRAGE");
    expect(foldForMatch("Maître d'œuvre")).toBe("MAITRE D UVRE");
  });
});
