// The pure decisions of the file traffic: the decision table, the manifest
// forms, the keys, the back-off and the worker pool.

import { describe, expect, it } from "vitest";

import { isLostForGood } from "../data/sync/mediaSyncStateRepository";
import {
  buildIdempotencyKey,
  chooseManifest,
  decideMediaAction,
  generationOfInfo,
  isSyncDownloadPath,
  manifestFromPullHints,
  mediaRetryDelay,
  newTransferProgress,
  parseManifestV2,
  planMediaTransfers,
  runTransferPool,
  type LocalMediaEntry,
  type MediaManifestItem,
  type MediaPlanItem,
} from "./mediaPlanner";

const NOW = 1_000_000;
const local = (over: Partial<LocalMediaEntry> = {}): LocalMediaEntry => ({
  kind: "photo",
  localId: "p1",
  projectLocalId: "pr1",
  localUri: "/acct/photos/p1.jpg",
  binaryPresent: true,
  localGeneration: 5,
  baseRevision: 1,
  needsUpload: false,
  retryCount: 0,
  nextRetryAt: null,
  ...over,
});
const remote = (over: Partial<MediaManifestItem> = {}): MediaManifestItem => ({ kind: "photo", localId: "p1", revision: 1, binaryState: "ready", downloadPath: "/api/media/files/photo%3Ap1", ...over });
const absent = local({ binaryPresent: false, localGeneration: 0 });

describe("decideMediaAction", () => {
  it.each([
    ["1 back-off ahead, whatever the cloud says", local({ nextRetryAt: NOW + 1, needsUpload: true }), remote({ revision: 9 }), "none", "backoff"],
    ["1 back-off passed does not hold", local({ nextRetryAt: NOW - 1 }), remote(), "none", "already_current"],
    ["2 no local row, cloud blocked", null, remote({ binaryState: "blocked" }), "none", "already_current"],
    ["2 no local row, cloud metadata only", null, remote({ binaryState: "metadata_only" }), "none", "already_current"],
    ["3 cloud blocked, file here", local(), remote({ binaryState: "blocked" }), "upload", "local_newer"],
    ["4 cloud blocked, no file", absent, remote({ binaryState: "blocked" }), "blocked", "remote_blocked"],
    ["5 cloud metadata only, file here", local(), remote({ binaryState: "metadata_only" }), "upload", "metadata_only"],
    ["6 cloud metadata only, no file", absent, remote({ binaryState: "metadata_only" }), "blocked", "metadata_only"],
    ["7 local change wins over a newer cloud revision", local({ needsUpload: true }), remote({ revision: 4 }), "upload", "local_newer"],
    ["8 cloud newer with an address", local(), remote({ revision: 2 }), "download", "remote_newer"],
    ["9 cloud newer without an address", local(), remote({ revision: 2, downloadPath: undefined }), "blocked", "binary_missing"],
    ["10 same revision", local(), remote(), "none", "already_current"],
    ["11 file missing here, cloud has it", absent, remote(), "download", "binary_missing"],
    ["11 no local row, cloud has it", null, remote(), "download", "binary_missing"],
    ["12 file missing here, no address", absent, remote({ downloadPath: undefined }), "blocked", "binary_missing"],
    ["13 unknown to the cloud, file here", local(), null, "upload", "local_newer"],
    ["14 unknown to the cloud, no file", absent, null, "blocked", "binary_missing"],
  ] as const)("row %s", (_name, l, r, action, reason) => {
    expect(decideMediaAction(l, r, NOW)).toEqual({ action, reason });
  });

  it("decides on the merits when the back-off is ignored (now = largest safe integer)", () => {
    expect(decideMediaAction(local({ nextRetryAt: NOW + 1, needsUpload: true }), remote(), Number.MAX_SAFE_INTEGER)).toEqual({ action: "upload", reason: "local_newer" });
  });
});

describe("planMediaTransfers", () => {
  it("joins local entries and manifest items by key, in character-code order, with the cloud's size and address", () => {
    const plan = planMediaTransfers(
      [local({ kind: "cover", localId: "B", projectLocalId: "B" }), local({ localId: "a", needsUpload: true })],
      { version: 2, serverTime: "", items: [remote({ localId: "a", revision: 3, size: 10 }), remote({ localId: "Z", projectLocalId: "pz" })] },
      NOW,
    );
    expect(plan.map((p) => [p.key, p.action, p.reason, p.projectLocalId, p.remoteRevision, p.expectedSize])).toEqual([
      ["cover:B", "upload", "local_newer", "B", 0, undefined],
      ["photo:Z", "download", "binary_missing", "pz", 1, undefined],
      ["photo:a", "upload", "local_newer", "pr1", 3, 10],
    ]);
  });
});

describe("manifests", () => {
  const answer = (items: unknown[], over: Record<string, unknown> = {}) => ({ version: 2, serverTime: "2026-05-01T00:00:00.000Z", items, ...over });

  it("keeps a valid answer, sorted by key, with sizes, addresses and the cursor cleaned", () => {
    const parsed = parseManifestV2(
      answer(
        [
          { kind: "report-pdf", localId: " r1 ", revision: "2", binaryState: "ready", size: null, downloadPath: " /api/f/r1 " },
          { kind: "photo", localId: "p1", revision: null, binaryState: "metadata_only", downloadPath: "https://elsewhere/x" },
        ],
        { nextCursor: " 100 " },
      ),
    );
    expect(parsed).toEqual({
      version: 2,
      serverTime: "2026-05-01T00:00:00.000Z",
      nextCursor: "100",
      items: [
        { kind: "photo", localId: "p1", revision: 0, binaryState: "metadata_only" },
        { kind: "report-pdf", localId: "r1", revision: 2, binaryState: "ready", size: 0, downloadPath: "/api/f/r1" },
      ],
    });
  });

  it.each([
    ["version as text", answer([]), { version: "2" }],
    ["an unknown binary state", answer([{ kind: "photo", localId: "p1", revision: 1, binaryState: "gone" }]), {}],
    ["a missing revision", answer([{ kind: "photo", localId: "p1", binaryState: "ready" }]), {}],
    ["a negative revision", answer([{ kind: "photo", localId: "p1", revision: -1, binaryState: "ready" }]), {}],
    ["an unknown kind", answer([{ kind: "video", localId: "p1", revision: 1, binaryState: "ready" }]), {}],
    ["a blank local id", answer([{ kind: "photo", localId: "  ", revision: 1, binaryState: "ready" }]), {}],
    ["a local id that climbs out of a folder", answer([{ kind: "photo", localId: "../x", revision: 1, binaryState: "ready" }]), {}],
    ["a local id with a separator", answer([{ kind: "photo", localId: "a/b", revision: 1, binaryState: "ready" }]), {}],
    ["a project id that climbs out", answer([{ kind: "photo", localId: "p1", projectLocalId: "..", revision: 1, binaryState: "ready" }]), {}],
  ])("refuses the whole answer for %s and falls back to the hints", (_name, body, over) => {
    expect(parseManifestV2({ ...body, ...over })).toBeNull();
    const chosen = chooseManifest({ ...body, ...over }, { photos: [{ localId: "p9", remoteUrl: "/api/f/p9" }] }, "T");
    expect(chosen.source).toBe("v1");
    expect(chosen.manifest.items.map((i) => i.localId)).toEqual(["p9"]);
  });

  it("derives items from pull hints: a report gives a PDF and a Word item, absolute addresses are not followed, unsafe ids are skipped", () => {
    const manifest = manifestFromPullHints({
      photos: [{ id: "srv-1", localId: " ", remoteUrl: "/api/f/1", version: 3, fileSize: 12 }, { localId: "../evil", remoteUrl: "/api/f/2" }, { localId: "p2", remoteUrl: "https://cdn/x" }],
      reports: [{ localId: "r1", pdfRemoteUrl: "/api/f/r1.pdf", revision: 2 }],
      projects: [{ localId: "pr1", coverRemoteUrl: "", binaryState: "blocked" }],
      appSettings: [{ id: "x", pdfHeaderLogoRemoteUrl: "/api/f/logo" }],
    });
    expect(manifest.items).toEqual([
      { kind: "cover", localId: "pr1", revision: 0, binaryState: "blocked" },
      { kind: "photo", localId: "p2", revision: 0, binaryState: "ready" },
      { kind: "photo", localId: "srv-1", revision: 3, binaryState: "ready", size: 12, downloadPath: "/api/f/1" },
      { kind: "report-docx", localId: "r1", revision: 2, binaryState: "metadata_only" },
      { kind: "report-pdf", localId: "r1", revision: 2, binaryState: "ready", downloadPath: "/api/f/r1.pdf" },
      { kind: "settings-logo", localId: "default", revision: 0, binaryState: "ready", downloadPath: "/api/f/logo" },
    ]);
    // Without a local Word file, the metadata-only item changes nothing.
    expect(decideMediaAction(null, manifest.items[3], NOW)).toEqual({ action: "none", reason: "already_current" });
  });
});

describe("keys, generations and back-off", () => {
  it("builds the idempotency key with whole, non-negative numbers", () => {
    expect(buildIdempotencyKey(" photo:abc ", 12.9, -2)).toBe("photo:abc:12:0");
  });

  it("takes the modification time, else the size, at least 1, and 0 without a file", () => {
    expect(generationOfInfo({ exists: true, size: 5, isDirectory: false, modificationTime: 1700.8 })).toBe(1700);
    expect(generationOfInfo({ exists: true, size: 5, isDirectory: false, modificationTime: 0 })).toBe(5);
    expect(generationOfInfo({ exists: true, size: 0, isDirectory: false })).toBe(1);
    expect(generationOfInfo({ exists: true, isDirectory: true, modificationTime: 9 })).toBe(0);
    expect(generationOfInfo({ exists: false })).toBe(0);
  });

  it("recognises the download folders, with either separator", () => {
    expect(isSyncDownloadPath("C:\\acct\\sync\\photos\\p.jpg")).toBe(true);
    expect(isSyncDownloadPath("/acct/sync/opr/media/m.png")).toBe(true);
    expect(isSyncDownloadPath("/acct/photos/p.jpg")).toBe(false);
  });

  it.each([
    [0, 30_000],
    [1, 30_000],
    [2, 60_000],
    [6, 960_000],
    [7, 1_800_000],
    [20, 1_800_000],
  ])("waits %i failures -> %i ms", (count, ms) => {
    expect(mediaRetryDelay(count)).toBe(ms);
  });
});

describe("isLostForGood", () => {
  it("lets a clean-up remove an absent file's record only when its state is blocked, never when the state is unknown", () => {
    expect(isLostForGood(null)).toBe(false);
    expect(isLostForGood({ status: "pending", binaryState: "ready" })).toBe(false);
    expect(isLostForGood({ status: "deferred", binaryState: null })).toBe(false);
    expect(isLostForGood({ status: "blocked", binaryState: null })).toBe(true);
    expect(isLostForGood({ status: "success", binaryState: "blocked" })).toBe(true);
  });
});

describe("runTransferPool", () => {
  const item = (n: number, action: MediaPlanItem["action"] = "upload"): MediaPlanItem => ({
    key: `photo:${n}`,
    kind: "photo",
    localId: String(n),
    projectLocalId: null,
    action,
    reason: "local_newer",
    localGeneration: 0,
    baseRevision: 0,
    remoteRevision: 0,
  });

  it("finishes an empty plan at once without a worker", async () => {
    const seen: unknown[] = [];
    expect(newTransferProgress([item(1, "none")])).toMatchObject({ total: 0, finished: true });
    await expect(runTransferPool([item(1, "none")], async () => { throw new Error("no worker expected"); }, (p) => seen.push(p))).resolves.toMatchObject({ total: 0, finished: true });
    expect(seen).toHaveLength(1);
  });

  it("runs at most three at once and counts every outcome", async () => {
    let running = 0;
    let peak = 0;
    const outcomes = ["success", "deferred", "blocked", "success", "success"] as const;
    const progress = await runTransferPool([1, 2, 3, 4, 5].map((n) => item(n)), async (it) => {
      running++;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      return outcomes[Number(it.localId) - 1];
    });
    expect(peak).toBe(3);
    expect(progress).toEqual({ total: 5, completed: 5, success: 3, deferred: 1, blocked: 1, finished: true });
  });

  it("fails with a worker's error once the others have finished their item", async () => {
    const finished: string[] = [];
    const run = runTransferPool([1, 2, 3, 4].map((n) => item(n)), async (it) => {
      if (it.localId === "1") throw new Error("base verrouillée");
      await new Promise((r) => setTimeout(r, 10));
      finished.push(it.localId);
      return "success";
    });
    await expect(run).rejects.toThrow("base verrouillée");
    expect(finished.sort()).toEqual(["2", "3"]);
  });
});
