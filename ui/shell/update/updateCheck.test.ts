import { afterEach, describe, expect, it } from "vitest";

import { getApiBaseUrl, getWebsiteBaseUrl } from "../config";
import { checkForUpdate, isNewerVersion, isUpdateDismissed, markUpdateDismissed, type UpdateSourceFetch } from "./updateCheck";

const WEBSITE = getWebsiteBaseUrl();
const LATEST = `${WEBSITE}/api/desktop/latest`;
const DOWNLOADS = `${WEBSITE}/downloads/desktop-latest.json`;
const API_VERSION = `${getApiBaseUrl()}/api/version`;
const BUILT_IN_INSTALLER = `${WEBSITE}/downloads/Corvalinde-setup.exe`;
const BUILT_IN_RELEASE_PAGE = `${WEBSITE}/application-pc`;

type Answer = { status: number; body?: unknown; text?: string } | { fails: unknown };

/** A source transport answering from a table; records the URLs asked, in order. */
function sources(table: Record<string, Answer>) {
  const asked: string[] = [];
  const fetch: UpdateSourceFetch = async (url) => {
    asked.push(url);
    const answer = table[url] ?? { status: 404, body: { code: "NOT_FOUND" } };
    if ("fails" in answer) throw answer.fails;
    return {
      ok: answer.status >= 200 && answer.status < 300,
      json: async () => (answer.text !== undefined ? JSON.parse(answer.text) : answer.body),
    };
  };
  return { fetch, asked };
}

describe("isNewerVersion", () => {
  it.each([
    ["1.0.13", true],
    ["1.1", true],
    ["2", true],
    ["v1.0.13", true],
    ["1.0.12-rc1", true], // read as 1.0.121
    ["1.0.12", false],
    ["1.0.12.0", false],
    ["1.0.9", false],
    ["0.9.99", false],
    ["", false],
  ])("against 1.0.12, %j is newer: %s", (remote, newer) => {
    expect(isNewerVersion("1.0.12", remote)).toBe(newer);
  });
});

describe("checkForUpdate", () => {
  it("takes the first source that names a version and asks no further", async () => {
    const { fetch, asked } = sources({
      [LATEST]: { status: 200, body: { version: "1.0.13", downloadUrl: "https://dl.example.fr/setup.exe", releasePageUrl: "https://www.example.fr/notes" } },
    });
    expect(await checkForUpdate(fetch)).toEqual({
      currentVersion: "1.0.12",
      remoteVersion: "1.0.13",
      updateAvailable: true,
      downloadUrl: "https://dl.example.fr/setup.exe",
      releasePageUrl: "https://www.example.fr/notes",
      detail: "Une version plus récente est disponible (1.0.13).",
    });
    expect(asked).toEqual([LATEST]);
  });

  it("after a 404 reads desktopVersion from the second source and falls back to the built-in links", async () => {
    const { fetch, asked } = sources({ [DOWNLOADS]: { status: 200, body: { desktopVersion: "1.0.13" } } });
    const result = await checkForUpdate(fetch);
    expect(asked).toEqual([LATEST, DOWNLOADS]);
    expect(result).toMatchObject({ updateAvailable: true, remoteVersion: "1.0.13", downloadUrl: BUILT_IN_INSTALLER, releasePageUrl: BUILT_IN_RELEASE_PAGE });
  });

  it("uses the second member name only when the first is absent or null", async () => {
    const { fetch } = sources({
      [LATEST]: { status: 200, body: { version: null, desktopVersion: "1.0.14", downloadUrl: null, desktopDownloadUrl: "https://dl.example.fr/b.exe" } },
    });
    expect(await checkForUpdate(fetch)).toMatchObject({ remoteVersion: "1.0.14", downloadUrl: "https://dl.example.fr/b.exe" });
  });

  it("never hands out a download link that is not https", async () => {
    for (const link of ["http://dl.example.fr/setup.exe", "file:///tmp/setup.exe", "javascript:alert(1)", "mailto:a@b.fr", "setup.exe"]) {
      const { fetch } = sources({ [LATEST]: { status: 200, body: { version: "1.0.13", downloadUrl: link } } });
      expect((await checkForUpdate(fetch)).downloadUrl).toBe(BUILT_IN_INSTALLER);
    }
  });

  it("ends the search on a version equal to the running one", async () => {
    const { fetch, asked } = sources({ [LATEST]: { status: 200, body: { version: "1.0.12" } } });
    expect(await checkForUpdate(fetch)).toMatchObject({
      updateAvailable: false,
      remoteVersion: "1.0.12",
      detail: "Vous utilisez la version la plus récente publiée.",
    });
    expect(asked).toHaveLength(1);
  });

  it("with every source unreachable gives no version and the last source's failure", async () => {
    const { fetch, asked } = sources({
      [LATEST]: { fails: new Error("error sending request: connection refused") },
      [DOWNLOADS]: { fails: "error sending request: timed out" },
      [API_VERSION]: { fails: new Error("error sending request: connection refused") },
    });
    expect(await checkForUpdate(fetch)).toEqual({
      currentVersion: "1.0.12",
      remoteVersion: null,
      updateAvailable: false,
      downloadUrl: null,
      releasePageUrl: BUILT_IN_RELEASE_PAGE,
      detail: "error sending request: connection refused",
    });
    expect(asked).toEqual([LATEST, DOWNLOADS, API_VERSION]);
  });

  it.each<[string, Answer, string]>([
    ["a 503", { status: 503, body: { code: "SERVICE_UNAVAILABLE" } }, `Vérification impossible (${API_VERSION}).`],
    ["a JSON null", { status: 200, body: null }, `Vérification impossible (${API_VERSION}).`],
    ["no version member", { status: 200, body: { api: "1" } }, "Version distante indisponible."],
    ["an empty version", { status: 200, body: { version: "" } }, "Version distante indisponible."],
    ["a JSON array", { status: 200, body: ["1.0.13"] }, "Version distante indisponible."],
    ["a version that is a number", { status: 200, body: { version: 13 } }, `Version distante illisible (${API_VERSION}).`],
    ["a failure that is not an error", { fails: "refused" }, "Vérification impossible."],
  ])("the last source giving %s leaves its own detail", async (_, last, detail) => {
    const { fetch } = sources({ [API_VERSION]: last });
    expect(await checkForUpdate(fetch)).toMatchObject({ remoteVersion: null, updateAvailable: false, downloadUrl: null, detail });
  });

  it("passes over a body that is not JSON", async () => {
    const { fetch, asked } = sources({ [LATEST]: { status: 200, text: "<html>maintenance</html>" }, [DOWNLOADS]: { status: 200, body: { version: "1.1" } } });
    expect((await checkForUpdate(fetch)).remoteVersion).toBe("1.1");
    expect(asked).toEqual([LATEST, DOWNLOADS]);
  });
});

describe("dismissed versions", () => {
  afterEach(() => window.localStorage.clear());

  it("are remembered per version under their own key", () => {
    expect(isUpdateDismissed("1.0.13")).toBe(false);
    markUpdateDismissed("1.0.13");
    expect(window.localStorage.getItem("cv.desktop.update.dismissed:1.0.13")).toBe("1");
    expect(isUpdateDismissed("1.0.13")).toBe(true);
    expect(isUpdateDismissed("1.0.14")).toBe(false);
  });

  it("count as not dismissed when storage cannot be read, and a failed write is ignored", () => {
    const storage = Object.getOwnPropertyDescriptor(window, "localStorage")!;
    Object.defineProperty(window, "localStorage", {
      configurable: true,
      get() {
        throw new DOMException("denied", "SecurityError");
      },
    });
    try {
      expect(() => markUpdateDismissed("1.0.13")).not.toThrow();
      expect(isUpdateDismissed("1.0.13")).toBe(false);
    } finally {
      Object.defineProperty(window, "localStorage", storage);
    }
  });
});
