import { describe, expect, it } from "vitest";
import { addDaysToIsoDate, formatDateDmy, formatDateLongFr, formatLocalDateTimeFr, formatTimeFr, isValidIsoDate, parseIsoDate, toIsoDate } from "./dates";

describe("date and time helpers", () => {
  it.each([
    [" 2024-03-07 ", "07-03-2024"],
    ["2024-3-7", ""],
    ["", ""],
    [null, ""],
    ["2024-02-30", "30-02-2024"],
  ])("formatDateDmy(%j) = %j", (input, expected) => {
    expect(formatDateDmy(input)).toBe(expected);
  });

  it.each([
    ["00:00", "0h"],
    ["09:00", "9h"],
    ["14:30", "14h30"],
    ["09:05", "9h05"],
    [" 23:59 ", "23h59"],
    ["24:00", ""],
    ["9:30", ""],
    ["12:60", ""],
    [undefined, ""],
  ])("formatTimeFr(%j) = %j", (input, expected) => {
    expect(formatTimeFr(input)).toBe(expected);
  });

  it.each([
    ["2024-02-28", 2, "2024-03-01"],
    ["2024-12-31", 1, "2025-01-01"],
    ["2024-03-01", -1, "2024-02-29"],
    ["2024-03-30", 7, "2024-04-06"],
    ["2024-10-26", 7, "2024-11-02"],
    ["2023-02-29", 1, null],
    ["2024-1-01", 1, null],
  ])("addDaysToIsoDate(%j, %j) = %j", (date, days, expected) => {
    expect(addDaysToIsoDate(date, days)).toBe(expected);
  });

  it("accepts real calendar days only", () => {
    expect(isValidIsoDate("2024-02-29")).toBe(true);
    expect(isValidIsoDate("2023-02-29")).toBe(false);
    expect(isValidIsoDate("2024-13-01")).toBe(false);
    expect(isValidIsoDate("0024-01-01")).toBe(true);
  });

  it("parses at local midnight, runs over past the month's end, and gives now for other text", () => {
    expect(toIsoDate(parseIsoDate("2024-02-30"))).toBe("2024-03-01");
    expect(parseIsoDate("2024-05-06").getHours()).toBe(0);
    const before = Date.now();
    const parsed = parseIsoDate("demain").getTime();
    expect(parsed).toBeGreaterThanOrEqual(before);
    expect(parsed).toBeLessThanOrEqual(Date.now());
  });

  it("writes the long French date with weekday and two-digit day", () => {
    expect(formatDateLongFr("2024-01-01")).toBe("lundi 01 janvier 2024");
    expect(formatDateLongFr("2026-12-07")).toBe("lundi 07 décembre 2026");
    expect(formatDateLongFr("pas une date")).toBe("");
    expect(formatDateLongFr("")).toBe("");
  });

  it.each([
    ["single digits everywhere", new Date(2024, 0, 2, 3, 4, 5)],
    ["midnight", new Date(2026, 11, 17, 0, 0, 0)],
    ["last second of the year", new Date(2025, 11, 31, 23, 59, 59)],
    ["noon", new Date(2024, 5, 30, 12, 0, 0)],
  ])("writes a local date and time as the fr-FR locale does: %s", (_name, date) => {
    expect(formatLocalDateTimeFr(date)).toBe(date.toLocaleString("fr-FR"));
  });
});
