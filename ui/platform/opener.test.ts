import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { describe, expect, it } from "vitest";

import { harnessControl } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";
import { mkdir, writeFile } from "./fs";
import { openPath, openUrl, revealItemInDir } from "./opener";
import { appDataDir } from "./path";

describe("opener", () => {
  it("opens only addresses and files inside its scopes", async () => {
    await expect(openUrl("file:///etc/passwd")).rejects.toBe("Not allowed to open url file:///etc/passwd");
    const outside = join(harness.home, "Documents", "cr.pdf");
    mkdirSync(join(harness.home, "Documents"), { recursive: true });
    writeFileSync(outside, "%PDF");
    await expect(openPath(outside)).rejects.toBe(`Not allowed to open path ${outside}`);
    expect(await harnessControl(harness, "opener.opened")).toEqual([]);

    await mkdir("", { baseDir: "AppData", recursive: true });
    await writeFile("cr-opener.pdf", new TextEncoder().encode("%PDF"), { baseDir: "AppData" });
    const inside = `${await appDataDir()}/cr-opener.pdf`;
    await openUrl("mailto:chantier@example.fr?subject=CR");
    await openPath(inside);
    await revealItemInDir(outside);
    expect(await harnessControl(harness, "opener.opened")).toEqual([
      { operation: "open_url", target: "mailto:chantier@example.fr?subject=CR" },
      { operation: "open_path", target: inside },
      { operation: "reveal_item_in_dir", target: outside },
    ]);
  });
});
