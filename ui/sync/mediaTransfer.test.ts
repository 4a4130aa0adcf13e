// Uploads and downloads of account files against the fake cloud, through
// the real HTTP and file services of the harness, with the cloud's faults:
// what is stored for each file, what lands on disk and what is sent.

import { existsSync, readFileSync, readdirSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { getDb } from "../data/account/accountDb";
import { mediaSyncStateRepository, type MediaSyncState } from "../data/sync/mediaSyncStateRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { cancelScheduledFileTransfer, planFileTransfers, reconcileMediaManifest, rememberPullFileHints, runFileTransfer, runManualFileTransfer } from "./fileTransferRunner";
import { mediaRetryDelay, type MediaPlanItem, type TransferOutcome } from "./mediaPlanner";
import { recordTransferOutcome, setTransferSleep, uploadContentType, retryAfterDelay } from "./mediaTransfer";
import { getSyncLogLines } from "./syncLog";
import { insertRows, photoRow, projectRow } from "./testing/syncFixtures";
import { useDownloadTokens } from "./testing/devices";
import { useSyncTestEnv } from "./testing/syncTestEnv";

const env = useSyncTestEnv();
useDownloadTokens();
const UPLOAD = "/api/media/upload-v2";
const JPEG = Buffer.from("\xff\xd8\xff\xe0 une photo de chantier \xff\xd9", "latin1");

let sleeps: number[];
beforeEach(async () => {
  sleeps = [];
  setTransferSleep(async (ms) => void sleeps.push(ms));
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  await insertRows("projects", [projectRow("pr1", { server_id: "srv-pr1" })]);
});
afterEach(() => {
  setTransferSleep(null);
  cancelScheduledFileTransfer();
});

/** A photo row with a server id whose file lies in the account's photos folder. */
async function localPhoto(id: string, bytes: Buffer = JPEG): Promise<string> {
  const path = env.repo.writeAccountFile(`photos/${id}.jpg`, bytes as unknown as string);
  await insertRows("photos", [photoRow(id, "pr1", { server_id: `srv-${id}`, local_uri: path, file_name: `${id}.jpg` })]);
  return path;
}

/** A photo row that the cloud knows and whose file has not come yet. */
async function pulledPhoto(id: string): Promise<void> {
  await insertRows("photos", [photoRow(id, "pr1", { server_id: `srv-${id}`, local_uri: "" })]);
}

const state = (key: string) => mediaSyncStateRepository.get(key);
const seedCloudPhoto = (localId: string, bytes: Buffer = JPEG, revision = 1) =>
  env.cloud.control.seedMediaFile({ kind: "photo", localId, projectLocalId: "pr1", base64: bytes.toString("base64"), revision });

describe("upload", () => {
  it("sends a photo with its form, headers and type; it is then current and the run is a success", async () => {
    await localPhoto("p1");
    expect((await planFileTransfers()).map((p) => [p.key, p.action, p.reason])).toEqual([["photo:p1", "upload", "local_newer"]]);
    await runFileTransfer();

    const [file] = await env.cloud.control.mediaFiles();
    expect(file).toMatchObject({ key: "photo:p1", revision: 1, size: JPEG.length, fileName: "p1.jpg", contentType: "image/jpeg", ownerIdentifier: "p1", projectLocalId: "pr1" });
    const [sent] = await env.cloud.control.requests(UPLOAD);
    expect(sent.headers["idempotency-key"]).toBe(`photo:p1:${file.localGeneration}:0`);
    expect(sent.headers["x-client-platform"]).toBeUndefined();
    expect(await state("photo:p1")).toMatchObject({ status: "success", baseRevision: 1, remoteRevision: 1, localGeneration: file.localGeneration, binaryState: "ready", retryCount: 0 });
    expect(await syncStateRepository.getLastSyncOkAt()).not.toBeNull();
    expect((await planFileTransfers()).map((p) => p.action)).toEqual(["none"]);
  });

  it.each([
    ["the quota", async () => env.cloud.control.setMediaQuota(10), "STORAGE_QUOTA_EXCEEDED", "Quota stockage cloud atteint — upload interrompu"],
    ["a 413 without code", async () => env.cloud.control.addFault({ kind: "status", path: UPLOAD, status: 413, body: {} }), "HTTP_413", "Quota stockage cloud atteint — upload interrompu"],
    ["a 500", async () => env.cloud.control.addFault({ kind: "status", path: UPLOAD, status: 500 }), "INTERNAL_ERROR", "Upload fichier échoué"],
    ["a dropped connection", async () => env.cloud.control.addFault({ kind: "drop", path: UPLOAD }), "NETWORK_OR_IO", "Upload fichier interrompu"],
    ["four 429 in a row", async () => env.cloud.control.addFault({ kind: "status", path: UPLOAD, status: 429, times: 4 }), "RATE_LIMITED", "Upload fichier échoué"],
  ])("defers the file after %s, keeps it for the next run and plans a retry 30 s later", async (_name, fault, code, line) => {
    await localPhoto("p1");
    await fault();
    await runFileTransfer();

    const stored = await state("photo:p1");
    expect(stored).toMatchObject({ status: "deferred", retryCount: 1, lastErrorCode: code, localGeneration: 0, baseRevision: 0 });
    const wait = Date.parse(stored!.nextRetryAt!) - Date.now();
    expect(wait).toBeGreaterThan(25_000);
    expect(wait).toBeLessThanOrEqual(30_000);
    expect(getSyncLogLines().some((l) => l.includes(line))).toBe(true);
    expect(getSyncLogLines().some((l) => l.includes("Transfert fichiers planifié"))).toBe(true);
    expect(await syncStateRepository.getLastSyncOkAt()).toBeNull();
    // The back-off holds the file; a waited manual run sends it at once.
    expect((await planFileTransfers()).map((p) => p.reason)).toEqual(["backoff"]);
    await env.cloud.control.clearFaults();
    await env.cloud.control.setMediaQuota(null);
    await runManualFileTransfer();
    expect(await state("photo:p1")).toMatchObject({ status: "success", retryCount: 0, lastErrorCode: null, baseRevision: 1 });
    expect(await env.cloud.control.mediaFiles()).toHaveLength(1);
  });

  it("retries a 429 in the same run after the cloud's retry-after, then succeeds", async () => {
    await localPhoto("p1");
    await env.cloud.control.addFault({ kind: "status", path: UPLOAD, status: 429, body: { code: "RATE_LIMITED", retryAfter: 30 } });
    await env.cloud.control.addFault({ kind: "status", path: UPLOAD, status: 429, body: { code: "RATE_LIMITED", retry_after: "2" } });
    await runFileTransfer();
    expect(sleeps).toEqual([15_000, 2_000]);
    expect(await state("photo:p1")).toMatchObject({ status: "success", baseRevision: 1 });
    expect(retryAfterDelay(3, null)).toBe(4_000);
  });

  it("after a revision conflict, moves to the cloud's revision at the next reconciliation and uploads against it", async () => {
    await seedCloudPhoto("p1", Buffer.from("ancienne version"), 3);
    await localPhoto("p1");
    await runFileTransfer();
    expect(await state("photo:p1")).toMatchObject({ status: "deferred", lastErrorCode: "REVISION_CONFLICT", baseRevision: 0 });

    await reconcileMediaManifest(null, "");
    expect(await state("photo:p1")).toMatchObject({ baseRevision: 3, remoteRevision: 3, manifestSource: "v2" });
    await runManualFileTransfer();
    expect(await state("photo:p1")).toMatchObject({ status: "success", baseRevision: 4 });
    expect((await env.cloud.control.mediaFiles())[0]).toMatchObject({ revision: 4, size: JPEG.length });
  });

  it("never sends a file outside the account folder, nor one over 8 MiB, and records nothing for them", async () => {
    await insertRows("photos", [photoRow("outside", "pr1", { server_id: "srv-o", local_uri: "/etc/hostname", file_name: "h.jpg" })]);
    const big = env.repo.writeAccountFile("photos/big.jpg", Buffer.alloc(8 * 1024 * 1024 + 1) as unknown as string);
    await insertRows("photos", [photoRow("big", "pr1", { server_id: "srv-b", local_uri: big, file_name: "big.jpg" })]);
    const plan = await planFileTransfers();
    expect(plan.map((p) => [p.key, p.action])).toEqual([
      ["photo:big", "upload"],
      ["photo:outside", "blocked"],
    ]);
    await runFileTransfer();
    expect(await env.cloud.control.requests(UPLOAD)).toEqual([]);
    expect(await state("photo:big")).toBeNull();
    expect(getSyncLogLines().some((l) => l.includes("Fichier trop volumineux pour la sync mobile"))).toBe(true);
    expect(await state("photo:outside")).toMatchObject({ status: "blocked", lastErrorCode: "BINARY_MISSING" });
  });

  it("names the content type from the file name as written", () => {
    expect(uploadContentType("RAPPORT.PDF")).toBe("image/jpeg");
    expect(uploadContentType("IMG.PNG")).toBe("image/png");
    expect(uploadContentType("cr.docx")).toBe("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  });
});

describe("download", () => {
  const target = (id: string) => `${env.repo.root}/sync/photos/${id}.jpg`;

  it("brings a cloud photo into sync/photos through a temporary file and points the row at it, without a queued change", async () => {
    await pulledPhoto("p2");
    await seedCloudPhoto("p2");
    await reconcileMediaManifest(null, "");
    expect(await state("photo:p2")).toMatchObject({ status: "pending", binaryState: "ready", manifestSource: "v2", expectedSize: JPEG.length });
    await runFileTransfer();

    expect(readFileSync(target("p2"))).toEqual(JPEG);
    expect(readdirSync(`${env.repo.root}/sync/photos`)).toEqual(["p2.jpg"]);
    const row = await (await getDb()).getFirstAsync<Record<string, unknown>>("SELECT local_uri, updated_at FROM photos WHERE id = 'p2';");
    expect(row).toEqual({ local_uri: target("p2"), updated_at: "2026-01-01T00:00:00.000Z" });
    expect(await (await getDb()).getFirstAsync("SELECT COUNT(*) AS n FROM sync_queue;")).toEqual({ n: 0 });
    expect(await state("photo:p2")).toMatchObject({ status: "success", baseRevision: 1 });
    // A downloaded file is never sent back.
    expect((await planFileTransfers()).map((p) => p.action)).toEqual(["none"]);
  });

  it.each([
    ["a file the cloud lost (404)", async () => env.cloud.control.addFault({ kind: "status", path: "/api/media/files/*", status: 404 }), "blocked", "NOT_FOUND"],
    ["a file not ready yet (404 BINARY_NOT_READY)", async () => env.cloud.control.addFault({ kind: "status", path: "/api/media/files/*", status: 404, body: { code: "BINARY_NOT_READY" } }), "deferred", "BINARY_NOT_READY"],
    ["a 503 without code", async () => env.cloud.control.addFault({ kind: "status", path: "/api/media/files/*", status: 503, body: null }), "deferred", "HTTP_503"],
    ["a connection dropped mid-body", async () => env.cloud.control.cutDownloads(), "deferred", "DOWNLOAD_FAILED"],
  ])("writes nothing after %s", async (_name, fault, status, code) => {
    await pulledPhoto("p2");
    await seedCloudPhoto("p2", Buffer.alloc(256 * 1024, 7));
    await reconcileMediaManifest(null, "");
    await fault();
    await runFileTransfer();

    expect(await state("photo:p2")).toMatchObject({ status, lastErrorCode: code });
    expect(existsSync(target("p2"))).toBe(false);
    expect(existsSync(`${target("p2")}.part`)).toBe(false);
    expect(await (await getDb()).getFirstAsync("SELECT local_uri FROM photos WHERE id = 'p2';")).toEqual({ local_uri: "" });
    expect(getSyncLogLines().some((l) => l.includes("Téléchargement média planifié échoué"))).toBe(true);
  });

  it.each([
    ["the owner row refuses the path", "BEFORE UPDATE OF local_uri ON photos"],
    ["the state refuses the success", "BEFORE UPDATE ON media_sync_state WHEN NEW.status = 'success'"],
  ])("points the row at the file and records the success together or not at all: %s", async (_name, trigger) => {
    await pulledPhoto("p2");
    await seedCloudPhoto("p2");
    await reconcileMediaManifest(null, "");
    const db = await getDb();
    await db.execAsync(`CREATE TRIGGER refuse_write ${trigger} BEGIN SELECT RAISE(ABORT, 'écriture refusée'); END;`);
    try {
      await runFileTransfer();
    } finally {
      await db.execAsync("DROP TRIGGER refuse_write;");
    }
    // The file stays under sync/, the row as it was, and the next run downloads it again.
    expect(readFileSync(target("p2"))).toEqual(JPEG);
    expect(await db.getFirstAsync("SELECT local_uri FROM photos WHERE id = 'p2';")).toEqual({ local_uri: "" });
    expect(await state("photo:p2")).toMatchObject({ status: "deferred", lastErrorCode: "DOWNLOAD_FAILED", baseRevision: 0, retryCount: 1 });
    expect((await planFileTransfers(undefined, Number.MAX_SAFE_INTEGER)).map((p) => p.action)).toEqual(["download"]);
  });

  it("falls back to the pull's hints when the manifest cannot be read, and keeps a file already downloaded in place until a new one is complete", async () => {
    await pulledPhoto("p2");
    await seedCloudPhoto("p2");
    await reconcileMediaManifest(null, "");
    await runFileTransfer();
    const first = readFileSync(target("p2"));

    await env.cloud.control.addFault({ kind: "status", path: "/api/media/manifest", status: 500 });
    const hints = await reconcileMediaManifest({ photos: [{ localId: "p2", remoteUrl: "/api/media/files/photo%3Ap2", revision: 2 }] }, "T");
    expect(hints.manifestSource).toBe("v1");
    expect(await state("photo:p2")).toMatchObject({ status: "pending", remoteRevision: 2 });
    await env.cloud.control.cutDownloads();
    await runManualFileTransfer(hints);
    expect(readFileSync(target("p2"))).toEqual(first);
    expect(await state("photo:p2")).toMatchObject({ status: "deferred", lastErrorCode: "DOWNLOAD_FAILED" });
  });
});

describe("recorded outcomes", () => {
  const item = (over: Partial<MediaPlanItem> = {}): MediaPlanItem => ({
    key: "photo:p9",
    kind: "photo",
    localId: "p9",
    projectLocalId: "",
    action: "download",
    reason: "remote_newer",
    localGeneration: 5,
    baseRevision: 1,
    remoteRevision: 4,
    ...over,
  });
  const stored: MediaSyncState = {
    mediaKey: "photo:p9",
    kind: "photo",
    localId: "p9",
    projectLocalId: "pr1",
    localGeneration: 3,
    baseRevision: 2,
    remoteRevision: 6,
    status: "deferred",
    retryCount: 3,
    nextRetryAt: "2026-01-01T00:00:00.000Z",
    lastErrorCode: "HTTP_503",
    expectedSize: 10,
    binaryState: "ready",
    downloadPath: "/api/media/files/photo%3Ap9",
    manifestSource: "v2",
    updatedAt: "2026-01-01T00:00:00.000Z",
  };
  const waitOf = (state: MediaSyncState | null) => Date.parse(state!.nextRetryAt ?? "") - Date.parse(state!.updatedAt);

  it.each<[string, MediaSyncState | null, TransferOutcome, Partial<MediaPlanItem>, Partial<MediaSyncState>]>([
    [
      "a first deferral",
      null,
      "deferred",
      { projectLocalId: "pr1", expectedSize: 8, downloadPath: "/d" },
      { projectLocalId: "pr1", localGeneration: 5, baseRevision: 1, remoteRevision: 4, retryCount: 1, lastErrorCode: "E", expectedSize: 8, downloadPath: "/d", binaryState: null, manifestSource: null },
    ],
    [
      "a further deferral over a stored state",
      stored,
      "deferred",
      {},
      { projectLocalId: "pr1", localGeneration: 5, baseRevision: 2, remoteRevision: 6, retryCount: 4, lastErrorCode: "E", expectedSize: 10, downloadPath: stored.downloadPath, binaryState: "ready", manifestSource: "v2" },
    ],
    ["a deferral at the most failures counted", { ...stored, retryCount: 20 }, "deferred", {}, { retryCount: 20 }],
    [
      "a success over a stored state",
      stored,
      "success",
      { remoteRevision: 7, projectLocalId: "pr2", expectedSize: 12, downloadPath: "/e" },
      { projectLocalId: "pr2", baseRevision: 7, remoteRevision: 7, retryCount: 0, nextRetryAt: null, lastErrorCode: "E", expectedSize: 12, downloadPath: "/e", binaryState: "ready", manifestSource: "v2" },
    ],
    ["a block over a stored state", stored, "blocked", {}, { baseRevision: 2, remoteRevision: 6, status: "blocked", retryCount: 0, nextRetryAt: null, binaryState: "ready" }],
    ["a first success", null, "success", {}, { projectLocalId: null, baseRevision: 4, remoteRevision: 4, retryCount: 0, nextRetryAt: null, expectedSize: null, downloadPath: null }],
  ])("records %s", async (_name, before, outcome, over, expected) => {
    if (before) await mediaSyncStateRepository.upsert(before);
    await recordTransferOutcome(item(over), outcome, "E");
    const after = await state("photo:p9");
    expect(after).toMatchObject({ mediaKey: "photo:p9", kind: "photo", localId: "p9", status: outcome, ...expected });
    if (outcome === "deferred") expect(waitOf(after)).toBe(mediaRetryDelay(after!.retryCount));
  });

  it("records the outcomes of workers that finish together in one write, each as if alone", async () => {
    await mediaSyncStateRepository.upsert(stored);
    const group = vi.spyOn(await getDb(), "runGroupAsync");
    const outcomes: TransferOutcome[] = ["success", "deferred", "blocked", "deferred", "success"];
    await Promise.all(outcomes.map((outcome, i) => recordTransferOutcome(item({ key: `photo:q${i}`, localId: `q${i}` }), outcome, "E")));
    await recordTransferOutcome(item(), "deferred", "E");
    expect(group).toHaveBeenCalledTimes(2);
    for (const [i, outcome] of outcomes.entries()) expect(await state(`photo:q${i}`)).toMatchObject({ localId: `q${i}`, status: outcome, retryCount: outcome === "deferred" ? 1 : 0 });
    expect(await state("photo:p9")).toMatchObject({ status: "deferred", retryCount: 4, manifestSource: "v2" });
  });

  it("fails only the refused write of a group: the others of the same write are still recorded", async () => {
    const db = await getDb();
    await db.execAsync("CREATE TRIGGER refuse_write BEFORE INSERT ON media_sync_state WHEN NEW.local_id = 'r1' BEGIN SELECT RAISE(ABORT, 'écriture refusée'); END;");
    try {
      const results = await Promise.allSettled(["r0", "r1", "r2"].map((id) => recordTransferOutcome(item({ key: `photo:${id}`, localId: id }), "success", null)));
      expect(results.map((r) => r.status)).toEqual(["fulfilled", "rejected", "fulfilled"]);
    } finally {
      await db.execAsync("DROP TRIGGER refuse_write;");
    }
    expect([await state("photo:r0"), await state("photo:r1"), await state("photo:r2")].map((s) => s?.status ?? null)).toEqual(["success", null, "success"]);
  });

  it("waits after each further failure as the back-off says, up to its last step", async () => {
    const waits: number[] = [];
    for (let failure = 1; failure <= 22; failure++) {
      await recordTransferOutcome(item(), "deferred", "HTTP_503");
      const after = await state("photo:p9");
      expect(after?.retryCount).toBe(Math.min(20, failure));
      waits.push(waitOf(after));
    }
    expect(waits).toEqual(Array.from({ length: 22 }, (_, i) => mediaRetryDelay(Math.min(20, i + 1))));
    await recordTransferOutcome(item(), "success", null);
    expect(await state("photo:p9")).toMatchObject({ retryCount: 0, nextRetryAt: null, lastErrorCode: null, baseRevision: 4 });
  });
});

describe("reconciliation and hints", () => {
  it("drops the state of a cover whose project is archived once the cloud knows it by its record only", async () => {
    await insertRows("projects", [projectRow("pr2", { server_id: "srv-pr2", deleted_at: "2026-02-01T00:00:00.000Z" })]);
    await mediaSyncStateRepository.upsert({
      mediaKey: "cover:pr2", kind: "cover", localId: "pr2", projectLocalId: "pr2", localGeneration: 0, baseRevision: 0, remoteRevision: 1, status: "pending",
      retryCount: 0, nextRetryAt: null, lastErrorCode: null, expectedSize: null, binaryState: "ready", downloadPath: null, manifestSource: "v2", updatedAt: "2026-01-01T00:00:00.000Z",
    });
    await env.cloud.control.seedMediaFile({ kind: "cover", localId: "pr2", projectLocalId: "pr2", binaryState: "metadata_only" });
    await reconcileMediaManifest(null, "");
    expect(await state("cover:pr2")).toBeNull();
    expect(getSyncLogLines().some((l) => l.includes("États médias bloqués orphelins ignorés"))).toBe(true);
  });

  it("stores a photo whose base revision equals the cloud's as current even without its file; the next plan downloads it", async () => {
    await pulledPhoto("p3");
    await seedCloudPhoto("p3", JPEG, 2);
    await mediaSyncStateRepository.upsert({
      mediaKey: "photo:p3", kind: "photo", localId: "p3", projectLocalId: "pr1", localGeneration: 5, baseRevision: 2, remoteRevision: 2, status: "deferred",
      retryCount: 3, nextRetryAt: null, lastErrorCode: "HTTP_500", expectedSize: null, binaryState: "ready", downloadPath: null, manifestSource: "v2", updatedAt: "2026-01-01T00:00:00.000Z",
    });
    await reconcileMediaManifest(null, "");
    expect(await state("photo:p3")).toMatchObject({ status: "success", retryCount: 0, lastErrorCode: null });
    expect((await planFileTransfers()).map((p) => [p.key, p.action])).toEqual([["photo:p3", "download"]]);
  });

  it("keeps the hints of pulls without a version 2 manifest, merged by local id", async () => {
    await rememberPullFileHints({ photos: [{ localId: "p1", remoteUrl: "/api/a", revision: 1 }], reports: [], projects: [], appSettings: [], manifestSource: "v1" });
    await rememberPullFileHints({ photos: [{ localId: "p9" }], reports: [], projects: [], appSettings: [], manifestSource: "v2" });
    await rememberPullFileHints({ photos: [{ localId: "p1", revision: 2 }, { id: "p2", remoteUrl: "/api/b" }, { remoteUrl: "/api/none" }], reports: [], projects: [], appSettings: [], manifestSource: "v1" });
    expect(JSON.parse((await syncStateRepository.getLastPullFilesJson())!)).toEqual({
      photos: [
        { localId: "p1", remoteUrl: "/api/a", revision: 2 },
        { id: "p2", remoteUrl: "/api/b" },
      ],
    });
  });
});
