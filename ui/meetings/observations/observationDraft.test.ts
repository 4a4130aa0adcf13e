import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { bindAccountDb, unbindAccountDb } from "../../data/account/accountDb";
import { openRepoTestEnv, TEST_USER, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { clearObservationDraft, EMPTY_OBSERVATION_DRAFT, OBSERVATION_DRAFT_KEY_PREFIX, hasObservationDraftContent, readObservationDraft, writeObservationDraft } from "./observationDraft";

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

describe("the drafts of two accounts on one computer", () => {
  let env: RepoTestEnv;
  beforeEach(async () => {
    env = await openRepoTestEnv();
  });
  afterEach(() => env.dispose());

  const as = (account: string) => unbindAccountDb().then(() => bindAccountDb(account));
  const draft = (rawText: string) => ({ ...EMPTY_OBSERVATION_DRAFT, rawText });

  it("gives each account only its own draft of a meeting both hold; a draft of the older key form goes to the first account that reads it", async () => {
    window.localStorage.setItem(`${OBSERVATION_DRAFT_KEY_PREFIX}m1`, JSON.stringify(draft("Écrit avant la mise à jour")));
    expect(readObservationDraft("m1")!.rawText).toBe("Écrit avant la mise à jour");
    expect(window.localStorage.getItem(`${OBSERVATION_DRAFT_KEY_PREFIX}m1`)).toBeNull();

    await as("8");
    expect(readObservationDraft("m1")).toBeNull();
    writeObservationDraft("m1", draft("Texte du second compte"));
    expect(readObservationDraft("m1")!.rawText).toBe("Texte du second compte");

    await as(TEST_USER);
    expect(readObservationDraft("m1")!.rawText).toBe("Écrit avant la mise à jour");
    clearObservationDraft("m1");
    expect(readObservationDraft("m1")).toBeNull();
    await as("8");
    expect(readObservationDraft("m1")!.rawText).toBe("Texte du second compte");
  });
});
