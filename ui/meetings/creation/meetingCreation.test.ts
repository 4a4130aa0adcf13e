import { describe, expect, it } from "vitest";

import { defaultNextMeetingDate, meetingCreateErrorMessage, nextMeetingNumber, observationCount, observationsToCarry } from "./meetingCreation";

describe("a new meeting's number and dates", () => {
  it.each([
    [[], 1],
    [[{ number: 1 }, { number: 3 }, { number: 2 }], 4],
    [[{ number: null }, { number: undefined }], 1],
    [[{ number: 7 }, { number: Number.NaN }], 8],
  ])("after %o comes number %i", (meetings, expected) => {
    expect(nextMeetingNumber(meetings)).toBe(expected);
  });

  it.each([
    ["2025-02-27", "2025-03-06"],
    ["2024-12-28", "2025-01-04"],
    ["2024-02-25", "2024-03-03"],
    ["2025-02-30", ""],
    ["", ""],
  ])("a meeting on %s is followed on %s", (date, next) => {
    expect(defaultNextMeetingDate(date)).toBe(next);
  });
});

describe("observations carried into the new meeting", () => {
  const offered = [{ id: "a" }, { id: "b" }, { id: "c" }];
  it.each([
    [{ enableCarryForward: false, manualSelection: false, ticked: ["a"] }, []],
    [{ enableCarryForward: true, manualSelection: false, ticked: [] }, ["a", "b", "c"]],
    [{ enableCarryForward: true, manualSelection: true, ticked: ["c", "a"] }, ["a", "c"]],
    [{ enableCarryForward: true, manualSelection: true, ticked: [] }, []],
    [{ enableCarryForward: false, manualSelection: true, ticked: ["b"] }, []],
  ])("%o carries %o, in the previous meeting's order", ({ ticked, ...rest }, expected) => {
    expect(observationsToCarry(offered, { ...rest, selectedIds: new Set(ticked) }).map((o) => o.id)).toEqual(expected);
  });

  it.each([
    [0, "0 observation"],
    [1, "1 observation"],
    [2, "2 observations"],
  ])("counts %i as « %s »", (n, text) => {
    expect(observationCount(n)).toBe(text);
  });
});

describe("meetingCreateErrorMessage", () => {
  it.each([
    [new Error("database is locked"), "Base locale occupée (synchronisation en cours). Réessayez dans quelques secondes."],
    ["SQLITE_BUSY: Database Is Locked", "Base locale occupée (synchronisation en cours). Réessayez dans quelques secondes."],
    [new Error("FOREIGN KEY constraint failed"), "Création impossible car le chantier ou des données liées ont changé (sync). Rafraîchissez la page puis relancez la synchronisation."],
    [new Error("SQLITE_CONSTRAINT_FOREIGNKEY"), "Création impossible car le chantier ou des données liées ont changé (sync). Rafraîchissez la page puis relancez la synchronisation."],
    [new Error("UNIQUE constraint failed: meetings.id"), "Création impossible (contrainte base locale). Synchronisez puis réessayez."],
    [new Error("  Ce chantier n'existe plus localement. Synchronisez puis rouvrez le chantier. "), "Ce chantier n'existe plus localement. Synchronisez puis rouvrez le chantier."],
    [new Error(""), "Création de réunion impossible."],
    [null, "Création de réunion impossible."],
  ])("%o gives « %s »", (error, text) => {
    expect(meetingCreateErrorMessage(error)).toBe(text);
  });
});
