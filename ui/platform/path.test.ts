import { describe, expect, it } from "vitest";

import { harness } from "../../tests/harness/setup";
import { hostname } from "./os";
import { appConfigDir, appDataDir, join } from "./path";

describe("path and OS services", () => {
  it("resolves the application folder and joins paths", async () => {
    const folder = `${harness.folders.data}/fr.corvalinde.desktop`;
    expect(await appDataDir()).toBe(folder);
    expect(await appConfigDir()).toBe(folder);
    expect(await join(folder, "accounts", "u42")).toBe(`${folder}/accounts/u42`);
    expect(await join(folder, "accounts/", "./u42/")).toBe(`${folder}/accounts/u42`);
  });

  it("gives the host name", async () => {
    expect(typeof (await hostname())).toBe("string");
  });
});
