import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { dueAtFromDateInput, dueDateInput, frenchDateTime, isoFromLocalDateTime, localDateTimeInput } from "./oprDates";

const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Paris";
});
afterAll(() => {
  process.env.TZ = zone;
});

describe("dates of the inspection forms, entered in Paris", () => {
  it("stores a due date as the day's end in local time and shows the same day again; a date-only value is shown as it is", () => {
    expect(dueAtFromDateInput("2025-06-30")).toBe("2025-06-30T21:59:59.000Z");
    expect(dueDateInput("2025-06-30T21:59:59.000Z")).toBe("2025-06-30");
    expect(dueDateInput("2025-06-30")).toBe("2025-06-30");
    expect(dueAtFromDateInput("")).toBeNull();
    expect(dueDateInput(null)).toBe("");
  });

  it("keeps a planned 14:30 at 14:30 through storing, showing and saving again", () => {
    const stored = isoFromLocalDateTime("2026-03-10T14:30")!;
    expect(stored).toBe("2026-03-10T13:30:00.000Z");
    expect(localDateTimeInput(stored)).toBe("2026-03-10T14:30");
    expect(isoFromLocalDateTime(localDateTimeInput(stored))).toBe(stored);
    expect(frenchDateTime(stored)).toBe("10/03/2026 14:30:00");
    expect(isoFromLocalDateTime("")).toBeNull();
    expect(localDateTimeInput(null)).toBe("");
  });
});
