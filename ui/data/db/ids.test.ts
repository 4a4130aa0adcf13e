import { afterEach, describe, expect, it } from "vitest";

import { storedInstant, storedTimeIso } from "./ids";

const zoneBefore = process.env.TZ;
afterEach(() => {
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});

describe.each(["Europe/Paris", "America/New_York", "UTC"])("stored times in %s", (zone) => {
  it.each([
    ["SQLite's datetime('now')", "2026-12-18 03:17:04", "2026-12-18T03:17:04.000Z"],
    ["ISO text without a zone", "2026-12-18T03:17:04.375", "2026-12-18T03:17:04.375Z"],
    ["an ISO instant", "2026-12-18T03:17:04.375Z", "2026-12-18T03:17:04.375Z"],
    ["an offset", "2026-12-18T04:17:04+01:00", "2026-12-18T03:17:04.000Z"],
    ["a date alone", "2026-12-18", "2026-12-18T00:00:00.000Z"],
  ])("reads %s as UTC unless it names its zone", (_what, stored, instant) => {
    process.env.TZ = zone;
    expect(new Date(storedInstant(stored)).toISOString()).toBe(instant);
  });

  it("sends a time without a zone as its UTC instant and leaves any other text as stored", () => {
    process.env.TZ = zone;
    expect(storedTimeIso("2026-12-18 03:17:04")).toBe("2026-12-18T03:17:04.000Z");
    expect(storedTimeIso("2026-12-18T04:17:04+01:00")).toBe("2026-12-18T04:17:04+01:00");
    expect(storedTimeIso(null)).toBe("");
    expect(storedInstant("hier")).toBeNaN();
  });
});
