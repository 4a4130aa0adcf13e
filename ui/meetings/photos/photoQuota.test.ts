import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { pickImageFiles } from "./photoImport";
import { photoQuotaRefusal, storageQuotaLine } from "./photoQuota";

const MB = 1_048_576;

function fileOf(bytes: number): string {
  const path = join(harness.home, `quota-${bytes}-${Math.random().toString(36).slice(2)}.jpg`);
  writeFileSync(path, Buffer.alloc(bytes));
  return path;
}

describe("cloud storage quota", () => {
  it.each([
    [null, null],
    [{ unlimited: true, quotaMb: 100, usedMb: 10, remainingMb: 90 }, null],
    [{ unlimited: false, quotaMb: 100, usedMb: 12.345, remainingMb: 87.655 }, "Stockage cloud : 12.3 / 100.0 Mo (reste 87.7 Mo)"],
    [{ unlimited: false, quotaMb: 100, usedMb: 104, remainingMb: -4 }, "Stockage cloud : 104.0 / 100.0 Mo (reste 0.0 Mo)"],
    [{ unlimited: false, quotaMb: 100, usedMb: 50, remainingMb: null }, "Stockage cloud : 50.0 / 100.0 Mo"],
  ])("shows %j as %j", (quota, line) => {
    expect(storageQuotaLine(quota)).toBe(line);
  });

  it("refuses what exceeds the remaining space by more than 0.01 MB, and checks nothing without a known remainder", async () => {
    // Files of the user's own are readable once picked in the image dialog.
    const picked = [fileOf(3 * MB), fileOf(2 * MB), fileOf(MB / 2), fileOf(1)];
    await harnessControl(harness, "dialog.script", { operation: "open", answer: picked });
    expect(await pickImageFiles()).toEqual(picked);
    const five = picked.slice(0, 2);
    const fiveAndAHalf = picked.slice(0, 3);
    const quota = (remainingMb: number | null, unlimited = false) => ({ unlimited, quotaMb: 100, usedMb: 95, remainingMb });
    expect(await photoQuotaRefusal(quota(5), five)).toBeNull();
    expect(await photoQuotaRefusal(quota(5), fiveAndAHalf)).toBe("Quota cloud insuffisant (5.0 Mo restants).");
    expect(await photoQuotaRefusal(quota(0), [picked[3]])).toBe("Quota cloud insuffisant (0.0 Mo restants).");
    expect(await photoQuotaRefusal(quota(-2), [])).toBe("Quota cloud insuffisant (0.0 Mo restants).");
    // A file that cannot be read counts 0.
    expect(await photoQuotaRefusal(quota(5), [...five, join(harness.home, "absente.jpg")])).toBeNull();
    expect(await photoQuotaRefusal(quota(null), fiveAndAHalf)).toBeNull();
    expect(await photoQuotaRefusal(quota(0, true), fiveAndAHalf)).toBeNull();
    expect(await photoQuotaRefusal(null, fiveAndAHalf)).toBeNull();
  });
});
