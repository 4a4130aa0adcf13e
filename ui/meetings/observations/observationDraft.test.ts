import { afterEach, describe, expect, it } from "vitest";

import { EMPTY_OBSERVATION_DRAFT, OBSERVATION_DRAFT_KEY_PREFIX, hasObservationDraftContent, readObservationDraft, writeObservationDraft } from "./observationDraft";

afterEach(() => window.localStorage.clear());

describe("hasObservationDraftContent", () => {
  it.each([
    [{}, false],
    [{ rawText: "   " }, false],
    [{ id: "o1" }, true],
    [{ rawText: "a" }, true],
    [{ formattedText: "a" }, true],
    [{ lotId: "l" }, true],
    [{ companyId: "c" }, true],
    [{ subcategoryId: "s" }, true],
    [{ dueDate: "2026-01-01" }, true],
    [{ status: "none" }, true],
    [{ priority: "urgent" }, true],
    [{ isIncludedInReport: false }, true],
  ] as const)("%o has content: %s", (patch, expected) => {
    expect(hasObservationDraftContent({ ...EMPTY_OBSERVATION_DRAFT, ...patch })).toBe(expected);
  });
});

describe("the stored draft", () => {
  const store = (text: string) => window.localStorage.setItem(`${OBSERVATION_DRAFT_KEY_PREFIX}m1`, text);

  it.each([["[1,2]"], ["42"], ["null"], ['"texte"'], ["{not json"]])("ignores %s", (text) => {
    store(text);
    expect(readObservationDraft("m1")).toBeNull();
  });

  it("fills absent and null fields with their empty values, and keeps the include flag unless stored as false", () => {
    store('{"status":"done","rawText":null,"isIncludedInReport":0}');
    expect(readObservationDraft("m1")).toEqual({ ...EMPTY_OBSERVATION_DRAFT, status: "done" });
    store('{"id":"o7","isIncludedInReport":false}');
    expect(readObservationDraft("m1")).toEqual({ ...EMPTY_OBSERVATION_DRAFT, id: "o7", isIncludedInReport: false });
    expect(readObservationDraft("other")).toBeNull();
  });

  it("writes the ten fields with the instant of the write, under the meeting's key", () => {
    writeObservationDraft("m1", { ...EMPTY_OBSERVATION_DRAFT, rawText: "Fissure" });
    const stored = JSON.parse(window.localStorage.getItem("cv-desktop-observation-draft:m1")!);
    expect(Object.keys(stored).sort()).toEqual([...Object.keys(EMPTY_OBSERVATION_DRAFT), "savedAt"].sort());
    expect(Number.isNaN(Date.parse(stored.savedAt))).toBe(false);
    expect(readObservationDraft("m1")!.rawText).toBe("Fissure");
  });
});
