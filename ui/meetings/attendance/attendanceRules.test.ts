import { describe, expect, it } from "vitest";

import type { ConvocationStatus, PresenceStatus } from "../../data/repositories/meetingRecords";
import {
  choiceOf,
  convocationTone,
  countAttendance,
  presenceChoicesFor,
  presenceForConvocation,
  presenceTone,
  pressCurrentConvocation,
  pressPresence,
  toggleNextConvocation,
  togglePresence,
  type AttendanceChoice,
} from "./attendanceRules";

describe("presence and convocation", () => {
  it("offers « Non renseigné » first, and only to a company that was not summoned", () => {
    expect(presenceChoicesFor("summoned").map((o) => o.label)).toEqual(["Présent", "Absent", "Excusé"]);
    expect(presenceChoicesFor("not_summoned").map((o) => o.label)).toEqual(["Non renseigné", "Présent", "Absent", "Excusé"]);
  });

  it.each<[ConvocationStatus, PresenceStatus, PresenceStatus, PresenceStatus]>([
    ["not_summoned", "absent", "absent", "unspecified"],
    ["not_summoned", "present", "present", "unspecified"],
    ["not_summoned", "unspecified", "unspecified", "unspecified"],
    ["not_summoned", "absent", "excused", "excused"],
    ["summoned", "present", "present", "present"],
    ["summoned", "absent", "absent", "absent"],
    ["summoned", "present", "excused", "excused"],
  ])("%s company marked %s, pressing %s gives %s", (convocation, current, pressed, expected) => {
    expect(togglePresence(convocation, current, pressed)).toBe(expected);
  });

  it.each<[ConvocationStatus, PresenceStatus, PresenceStatus]>([
    ["not_summoned", "absent", "unspecified"],
    ["not_summoned", "excused", "unspecified"],
    ["not_summoned", "present", "present"],
    ["not_summoned", "unspecified", "unspecified"],
    ["summoned", "unspecified", "present"],
    ["summoned", "absent", "absent"],
    ["summoned", "excused", "excused"],
  ])("turning to %s changes %s into %s", (convocation, presence, expected) => {
    expect(presenceForConvocation(convocation, presence)).toBe(expected);
  });

  it("tones: presence by its meaning, convocation success only when summoned", () => {
    expect(["present", "absent", "excused", "unspecified", "other"].map(presenceTone)).toEqual(["success", "danger", "warning", "muted", "muted"]);
    expect(["summoned", "not_summoned"].map(convocationTone)).toEqual(["success", "muted"]);
  });
});

describe("quick choices", () => {
  const excusedSummoned: AttendanceChoice = { presence: "excused", currentConvocation: "summoned", nextConvocation: null };

  it("an excused company switched to « N'était pas convoqué » becomes unspecified, and present when switched back", () => {
    const notSummoned = pressCurrentConvocation(excusedSummoned, "not_summoned");
    expect(notSummoned).toEqual({ presence: "unspecified", currentConvocation: "not_summoned", nextConvocation: null });
    expect(pressCurrentConvocation(notSummoned, "summoned")).toEqual({ presence: "present", currentConvocation: "summoned", nextConvocation: null });
    // The selected convocation pressed again writes the same values.
    expect(pressCurrentConvocation(excusedSummoned, "summoned")).toEqual(excusedSummoned);
  });

  it("a presence chip keeps the convocations", () => {
    const row = { presenceStatus: "absent", currentMeetingConvocation: "not_summoned", nextMeetingConvocation: "summoned" } as const;
    expect(pressPresence(choiceOf(row), "absent")).toEqual({ presence: "unspecified", currentConvocation: "not_summoned", nextConvocation: "summoned" });
  });

  it("the next-meeting chips select, and go back to « Sans précision » when pressed again", () => {
    const once = toggleNextConvocation(excusedSummoned, "summoned");
    expect(once.nextConvocation).toBe("summoned");
    expect(toggleNextConvocation(once, "summoned").nextConvocation).toBeNull();
    expect(toggleNextConvocation(once, "not_summoned").nextConvocation).toBe("not_summoned");
    expect(toggleNextConvocation(toggleNextConvocation(once, "not_summoned"), "not_summoned").nextConvocation).toBeNull();
  });
});

describe("countAttendance", () => {
  it("counts absent and excused among the summoned only", () => {
    const rows = [
      { presenceStatus: "present", currentMeetingConvocation: "summoned" },
      { presenceStatus: "present", currentMeetingConvocation: "not_summoned" },
      { presenceStatus: "absent", currentMeetingConvocation: "summoned" },
      { presenceStatus: "absent", currentMeetingConvocation: "not_summoned" },
      { presenceStatus: "excused", currentMeetingConvocation: "not_summoned" },
      { presenceStatus: "excused", currentMeetingConvocation: "summoned" },
      { presenceStatus: "unspecified", currentMeetingConvocation: "not_summoned" },
    ] as const;
    expect(countAttendance(rows)).toEqual({ present: 2, absent: 1, excused: 1, notSummoned: 4, summoned: 3 });
    expect(countAttendance([])).toEqual({ present: 0, absent: 0, excused: 0, notSummoned: 0, summoned: 0 });
  });
});
