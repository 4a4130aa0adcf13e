import { describe, expect, it } from "vitest";

import type { Meeting } from "../../data/repositories/meetingRecords";
import { headerPatchOf, headerValuesOf, meetingDisplayTitle, parseMeetingNumber, sameHeader } from "./meetingHeader";

const MEETING: Meeting = {
  id: "m1",
  projectId: "p1",
  number: 3,
  title: "Réunion de chantier",
  meetingDate: "2026-03-10",
  nextMeetingDate: "2026-03-17",
  nextMeetingTime: "09:30",
  status: "draft",
  attendanceReviewedAt: null,
  createdAt: "2026-03-01T08:00:00.000Z",
  updatedAt: "2026-03-01T08:00:00.000Z",
  deletedAt: null,
};

describe("parseMeetingNumber", () => {
  it.each<[string, number | null]>([
    ["7", 7],
    [" 7", 7],
    ["12b", 12],
    ["7.9", 7],
    ["+4", 4],
    ["007", 7],
    ["0", null],
    ["-3", null],
    ["abc", null],
    ["", null],
    ["b12", null],
  ])("%j gives %j", (text, expected) => {
    expect(parseMeetingNumber(text)).toBe(expected);
  });
});

describe("headerPatchOf", () => {
  it("refuses a bad number before a blank date", () => {
    expect(headerPatchOf({ ...headerValuesOf(MEETING), number: "abc", meetingDate: "" })).toEqual({ error: "Numéro de CR invalide." });
    expect(headerPatchOf({ ...headerValuesOf(MEETING), meetingDate: "  " })).toEqual({ error: "La date de réunion est obligatoire." });
  });

  it("trims the title, and stores none for a blank title, next date or time", () => {
    const values = { ...headerValuesOf(MEETING), number: " 4x", title: "   ", nextMeetingDate: "", nextMeetingTime: "", status: "validated" as const };
    expect(headerPatchOf(values)).toEqual({
      patch: { number: 4, title: null, meetingDate: "2026-03-10", nextMeetingDate: null, nextMeetingTime: null, status: "validated" },
    });
    expect(headerPatchOf({ ...headerValuesOf(MEETING), title: "  Visite  " })).toMatchObject({ patch: { title: "Visite" } });
  });
});

describe("titles and records", () => {
  it("shows the trimmed title, or the number when the title is blank", () => {
    expect(meetingDisplayTitle({ title: "  Réunion 3  ", number: 3 })).toBe("Réunion 3");
    expect(meetingDisplayTitle({ title: "   ", number: 3 })).toBe("Réunion n°3");
    expect(meetingDisplayTitle({ title: null, number: 12 })).toBe("Réunion n°12");
  });

  it("compares records by their header values only", () => {
    expect(sameHeader(MEETING, { ...MEETING, attendanceReviewedAt: "2026-03-10T10:00:00.000Z", updatedAt: "x" })).toBe(true);
    expect(sameHeader(MEETING, { ...MEETING, nextMeetingTime: null })).toBe(false);
  });
});
