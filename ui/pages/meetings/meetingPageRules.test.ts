import { describe, expect, it } from "vitest";

import { attendanceChipNote, attendanceSectionHint, countCritical, meetingDeleteErrorMessage, reportChipNote, validateAttendanceLabel } from "./meetingPageRules";

const BUSY = "Suppression impossible pour le moment (base locale occupée par une sync). Réessayez dans quelques secondes.";

describe("meetingDeleteErrorMessage", () => {
  it.each<[string, unknown, string]>([
    ["a locked database", new Error("Suppression de la réunion impossible: database is locked"), BUSY],
    ["SQLITE_BUSY in any case", new Error("code SQLITE_BUSY"), BUSY],
    ["another error, unchanged", new Error(" disk I/O error "), " disk I/O error "],
    ["a text, trimmed", "  refusé  ", "refusé"],
    ["an object with a message, trimmed", { message: " database is locked " }, "database is locked"],
    ["an error without message", new Error("  "), "Suppression de la réunion impossible."],
    ["anything else", 42, "Suppression de la réunion impossible."],
    ["nothing", undefined, "Suppression de la réunion impossible."],
  ])("%s", (_, error, expected) => {
    expect(meetingDeleteErrorMessage(error)).toBe(expected);
  });
});

describe("counters and notes", () => {
  it.each<[string, string, number]>([
    ["none", "urgent", 1],
    ["none", "normal", 0],
    ["todo", "blocking", 1],
    ["reported", "last_warning", 1],
    ["done", "blocking", 0],
    ["cancelled", "urgent", 0],
  ])("an observation %s / %s counts %i", (status, priority, expected) => {
    expect(countCritical([{ status, priority }])).toBe(expected);
  });

  it("tells what is left to fill in, else how many rows there are", () => {
    expect([attendanceChipNote(2, 5), attendanceChipNote(0, 5)]).toEqual(["2 à compléter", "5 lignes"]);
    expect([attendanceSectionHint(2, 5), attendanceSectionHint(0, 5)]).toEqual(["2 présence(s) non renseignée(s)", "5 entreprise(s) synchronisée(s)"]);
  });

  it.each<[string, string]>([
    ["draft", "À produire"],
    ["validated", "À produire"],
    ["pdf_generated", "PDF prêt"],
    ["sent", "PDF prêt"],
  ])("the report chip of a %s meeting reads %s", (status, note) => {
    expect(reportChipNote(status)).toBe(note);
  });

  it("labels the validation button", () => {
    expect(validateAttendanceLabel("2026-03-10T10:00:00.000Z", false)).toBe("Présences validées");
    expect(validateAttendanceLabel(null, true)).toBe("Validation…");
    expect(validateAttendanceLabel(null, false)).toBe("Valider les présences");
  });
});
