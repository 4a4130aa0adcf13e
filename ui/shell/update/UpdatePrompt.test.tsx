import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import type { UpdateCheckResult } from "./updateCheck";
import { UpdatePrompt } from "./UpdatePrompt";

// The check's outcome is staged here (the sources themselves are exercised by
// updateCheck.test.ts and, over the wire, by the end-to-end suite); the opener
// is the harness's real one, recorded, unless a test makes it fail.
const staged = vi.hoisted(() => ({
  result: null as UpdateCheckResult | null,
  checks: 0,
  /** When set, the check waits for it before answering. */
  answerAfter: null as Promise<void> | null,
  openerFailure: null as string | null,
}));

vi.mock("./updateCheck", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./updateCheck")>();
  return {
    ...actual,
    checkForUpdate: async () => {
      staged.checks++;
      await staged.answerAfter;
      return staged.result!;
    },
  };
});

vi.mock("../../platform/opener", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../platform/opener")>();
  return {
    ...actual,
    openUrl: async (url: string) => {
      if (staged.openerFailure !== null) throw staged.openerFailure;
      return actual.openUrl(url);
    },
  };
});

function published(version: string, downloadUrl: string | null = "https://www.corvalinde.fr/downloads/Corvalinde-setup.exe"): UpdateCheckResult {
  return {
    currentVersion: "1.0.12",
    remoteVersion: version,
    updateAvailable: true,
    downloadUrl,
    releasePageUrl: "https://www.corvalinde.fr/application-pc",
    detail: `Une version plus récente est disponible (${version}).`,
  };
}

/** Clicks and lets the handlers' promises settle on the fake clock. */
async function click(element: Element) {
  fireEvent.click(element);
  await act(() => vi.advanceTimersByTimeAsync(0));
}

/** Mounts the prompt and lets its start-up delay pass. */
async function startAndWait() {
  const view = render(<UpdatePrompt />);
  await act(() => vi.advanceTimersByTimeAsync(2_500));
  return view;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  staged.checks = 0;
  staged.answerAfter = null;
  staged.openerFailure = null;
  staged.result = published("1.0.13");
});

afterEach(() => {
  vi.useRealTimers();
  window.localStorage.clear();
});

describe("UpdatePrompt", () => {
  it("offers a newer version 2.5 s after start-up, not before", async () => {
    render(<UpdatePrompt />);
    await act(() => vi.advanceTimersByTimeAsync(2_499));
    expect(staged.checks).toBe(0);
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    const dialog = screen.getByRole("dialog", { name: "Mise à jour disponible" });
    expect(dialog.textContent).toContain(
      "Une nouvelle version de Corvalinde Desktop (1.0.13) est disponible. Souhaitez-vous la télécharger maintenant ?",
    );
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Plus tard", "Télécharger"]);
  });

  it("« Plus tard » closes and is remembered for that version only", async () => {
    const first = await startAndWait();
    await click(screen.getByRole("button", { name: "Plus tard" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    first.unmount();

    await startAndWait();
    expect(screen.queryByRole("dialog")).toBeNull();

    staged.result = published("1.0.14");
    await startAndWait();
    expect(screen.getByRole("dialog").textContent).toContain("(1.0.14)");
  });

  it("a click on the backdrop answers « Plus tard »", async () => {
    await startAndWait();
    await click(screen.getByRole("presentation"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.localStorage.getItem("cv.desktop.update.dismissed:1.0.13")).toBe("1");
  });

  it("« Télécharger » opens the link in the browser, then closes for good", async () => {
    await harnessControl(harness, "opener.reset");
    await startAndWait();
    await click(screen.getByRole("button", { name: "Télécharger" }));
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await harnessControl(harness, "opener.opened")).toEqual([
      { operation: "open_url", target: "https://www.corvalinde.fr/downloads/Corvalinde-setup.exe" },
    ]);
    expect(window.localStorage.getItem("cv.desktop.update.dismissed:1.0.13")).toBe("1");
  });

  it("stays open and unanswered when the browser cannot be opened", async () => {
    staged.openerFailure = "Operation not supported";
    await startAndWait();
    await click(screen.getByRole("button", { name: "Télécharger" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(window.localStorage.getItem("cv.desktop.update.dismissed:1.0.13")).toBeNull();
  });

  it.each<[string, UpdateCheckResult]>([
    ["no source answered", { ...published("1.0.13"), remoteVersion: null, updateAvailable: false, downloadUrl: null, detail: "Vérification impossible." }],
    ["the running version is the newest", { ...published("1.0.12"), updateAvailable: false }],
    ["the download link is not https", published("1.0.13", "http://127.0.0.1:8000/downloads/Corvalinde-setup.exe")],
  ])("shows nothing when %s", async (_, result) => {
    staged.result = result;
    await startAndWait();
    expect(staged.checks).toBe(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("makes no check when closed before the delay, and a check under way ends without effect", async () => {
    const early = render(<UpdatePrompt />);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    early.unmount();
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(staged.checks).toBe(0);

    let answer!: () => void;
    staged.answerAfter = new Promise((resolve) => (answer = resolve));
    const late = await startAndWait();
    expect(staged.checks).toBe(1);
    late.unmount();
    await act(async () => answer());
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
