// The media transfer against the fake cloud on loopback: 200 photos of 4 MB
// uploaded by a transfer run (its workers, through the harness's file and
// HTTP services), then downloaded again into sync/photos; beside it, what the
// fake cloud alone carries in the same run (the same uploads and downloads
// sent straight from Node), and the page's calls to the host by command.
// Prints the figures; asserts only that every file went up and came back.

import { afterAll, expect, it, vi } from "vitest";

import { randomBytes } from "node:crypto";
import { getDb } from "../../ui/data/account/accountDb";
import { tokenStorage } from "../../ui/shell/auth/tokenStorage";
import { reconcileMediaManifest, runManualFileTransfer } from "../../ui/sync/fileTransferRunner";
import { buildIdempotencyKey, TRANSFER_WORKERS } from "../../ui/sync/mediaPlanner";
import { insertRows, photoRow, projectRow } from "../../ui/sync/testing/syncFixtures";
import { useDownloadTokens } from "../../ui/sync/testing/devices";
import { useSyncTestEnv } from "../../ui/sync/testing/syncTestEnv";
import { Figure, ROUNDS } from "./rounds";

const env = useSyncTestEnv();
useDownloadTokens();
const PHOTOS = 200;
const SIZE = 4 * 1024 * 1024;
const MB = 1024 * 1024;
const BOUNDARY = "----CorvalindeBenchBoundary";

const up = new Figure(`upload of ${PHOTOS} photos of 4 MB by the transfer`, "MB/s", "at least 100 MB/s, or 0.8x the fake cloud's own rate");
const down = new Figure(`download of the same ${PHOTOS} photos by the transfer`, "MB/s", "at least 100 MB/s, or 0.8x the fake cloud's own rate");
const cloudUp = new Figure(`the fake cloud alone: the same uploads from Node, ${TRANSFER_WORKERS} at a time`, "MB/s", "reference");
const cloudDown = new Figure(`the fake cloud alone: the same downloads from Node, ${TRANSFER_WORKERS} at a time`, "MB/s", "reference");

/**
 * The page's calls to the host during a transfer, by command: how many per
 * file and how long each took from its sending to its answer (with the other
 * workers' calls under way meanwhile, as in the program).
 */
class BridgeSteps {
  private readonly calls = new Map<string, { count: number; ms: number }>();
  private files = 0;

  constructor(readonly label: string) {}

  /** Runs `transfer` of `files` files with every bridge call timed. */
  async time(files: number, transfer: () => Promise<unknown>): Promise<void> {
    const realFetch = globalThis.fetch;
    globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      const at = url.indexOf("/ipc/");
      if (at < 0) return realFetch(input, init);
      const started = performance.now();
      try {
        return await realFetch(input, init);
      } finally {
        const command = decodeURIComponent(url.slice(at + 5));
        const seen = this.calls.get(command) ?? { count: 0, ms: 0 };
        this.calls.set(command, { count: seen.count + 1, ms: seen.ms + performance.now() - started });
      }
    };
    try {
      await transfer();
      this.files += files;
    } finally {
      globalThis.fetch = realFetch;
    }
  }

  /** One line per command, the most time first: calls per file, mean ms per call. */
  summary(): string {
    const rows = [...this.calls].sort((a, b) => b[1].ms - a[1].ms);
    const lines = rows.map(([command, { count, ms }]) => `  ${command}: ${(count / this.files).toFixed(2)} per file, ${(ms / count).toFixed(1)} ms each`);
    return `${this.label}, the page's calls to the host:\n${lines.join("\n")}`;
  }
}
const upSteps = new BridgeSteps("upload");
const downSteps = new BridgeSteps("download");

afterAll(() => {
  for (const figure of [up, cloudUp, down, cloudDown]) console.info(`[bench] ${figure.summary(1)}`);
  for (const steps of [upSteps, downSteps]) console.info(`[bench] ${steps.summary()}`);
});

/** The program's form (text fields, then the file part) built in Node. */
function multipartBody(fields: Record<string, string>, fileName: string, bytes: Buffer): Buffer {
  let head = "";
  for (const [name, value] of Object.entries(fields)) head += `--${BOUNDARY}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
  head += `--${BOUNDARY}\r\nContent-Disposition: form-data; name="file"; filename="${fileName}"\r\nContent-Type: image/jpeg\r\n\r\n`;
  return Buffer.concat([Buffer.from(head), bytes, Buffer.from(`\r\n--${BOUNDARY}--\r\n`)]);
}

/** Runs `task` on each index, as many at a time as the transfer's workers. */
async function asTheWorkers(count: number, task: (i: number) => Promise<void>): Promise<void> {
  let next = 0;
  await Promise.all(Array.from({ length: TRANSFER_WORKERS }, async () => {
    while (next < count) await task(next++);
  }));
}

/** The same multipart uploads and downloads sent from Node to the fake cloud, in MB/s each way. */
async function fakeCloudAlone(files: Buffer[]): Promise<[number, number]> {
  const base = env.cloud.url;
  const token = tokenStorage.getAccess()!;
  // Requests the saturated cloud turned away are counted and printed, not failed.
  let refused = 0;
  const started = performance.now();
  await asTheWorkers(files.length, async (i) => {
    const key = `photo:node-${i}`;
    // The same form as the program's (the page's FormData and Blob are jsdom's, which Node's fetch does not read).
    const fields = { assetKey: key, kind: "photo", ownerIdentifier: `node-${i}`, projectIdentifier: "pr1", localGeneration: "1", baseRevision: "0" };
    const body = multipartBody(fields, `node-${i}.jpg`, files[i]);
    const headers = { Authorization: `Bearer ${token}`, "Idempotency-Key": buildIdempotencyKey(key, 1, 0), "Content-Type": `multipart/form-data; boundary=${BOUNDARY}` };
    const res = await fetch(`${base}/api/media/upload-v2`, { method: "POST", headers, body: body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength) as ArrayBuffer });
    if (res.status !== 200) refused++;
    await res.arrayBuffer();
  });
  const upSeconds = (performance.now() - started) / 1000;
  const startedDown = performance.now();
  await asTheWorkers(files.length, async (i) => {
    const res = await fetch(`${base}/api/media/files/${encodeURIComponent(`photo:node-${i}`)}`, { headers: { Authorization: `Bearer ${token}`, "X-Client-Platform": "desktop" } });
    if ((await res.arrayBuffer()).byteLength !== SIZE) refused++;
  });
  const downSeconds = (performance.now() - startedDown) / 1000;
  const total = (files.length * SIZE) / MB;
  if (refused > 0) console.info(`[bench] the fake cloud alone turned away ${refused} request(s)`);
  return [total / upSeconds, total / downSeconds];
}

it.each(Array.from({ length: Math.min(ROUNDS, 3) }, (_, i) => i + 1))("uploads and downloads 200 photos of 4 MB (round %i)", async () => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  {
    await insertRows("projects", [projectRow("pr1", { server_id: "srv-pr1" })]);
    const files = Array.from({ length: PHOTOS }, () => randomBytes(SIZE));
    const rows = files.map((bytes, i) => photoRow(`ph${i}`, "pr1", { server_id: `srv-ph${i}`, local_uri: env.repo.writeAccountFile(`photos/ph${i}.jpg`, bytes as unknown as string), file_name: `ph${i}.jpg` }));
    await insertRows("photos", rows);
    const total = (PHOTOS * SIZE) / MB;

    let started = performance.now();
    await upSteps.time(PHOTOS, runManualFileTransfer);
    up.add(total / ((performance.now() - started) / 1000));
    expect((await env.cloud.control.mediaFiles()).filter((f) => f.key.startsWith("photo:ph"))).toHaveLength(PHOTOS);

    // The same photos, gone from this computer, come back from the cloud.
    const db = await getDb();
    await db.runAsync("UPDATE photos SET local_uri = '';");
    await db.runAsync("DELETE FROM media_sync_state;");
    await reconcileMediaManifest(null, "");
    started = performance.now();
    await downSteps.time(PHOTOS, runManualFileTransfer);
    down.add(total / ((performance.now() - started) / 1000));
    const fetched = await db.getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM photos WHERE local_uri LIKE '%/sync/photos/%';");
    expect(fetched?.n).toBe(PHOTOS);

    // Last, so that the program's download does not also fetch these files (the manifest lists them).
    const [alone, aloneDown] = await fakeCloudAlone(files);
    cloudUp.add(alone);
    cloudDown.add(aloneDown);
  }
}, 1_500_000);
