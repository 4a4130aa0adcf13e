// Two computers of one account, each a harness with its own folders, and
// one fake cloud: a photo taken on the first reaches the second with its
// file, and what the cloud names never writes outside the account folder.

import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname } from "node:path";
import { afterAll, beforeAll, beforeEach, expect, it, vi } from "vitest";

import { getDb } from "../data/account/accountDb";
import { getAccountRootAbsolute } from "../data/account/accountPaths";
import { photosRepository } from "../data/repositories/photosRepository";
import { makeMeeting, makeObservation, makeProject } from "../data/testing/repoFixtures";
import { startHarness } from "../../tests/harness/harness.mjs";
import { harness as firstHarness } from "../../tests/harness/setup";
import { createOprSession } from "../opr/sessionService";
import { registerFileTransfer } from "./fileTransferHooks";
import { installFileTransfer } from "./fileTransferRunner";
import { runFullSync } from "./syncEngine";
import { switchToComputer, useDownloadTokens } from "./testing/devices";
import { useSyncTestEnv } from "./testing/syncTestEnv";

type Harness = Awaited<ReturnType<typeof startHarness>>;

const env = useSyncTestEnv({ queueChanges: true });
let secondHarness: Harness;

beforeAll(async () => {
  secondHarness = await startHarness();
  installFileTransfer();
}, 30_000);
useDownloadTokens();

afterAll(async () => {
  registerFileTransfer(null);
  await secondHarness?.stop();
});

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

/** "Synchroniser maintenant": a manual full run that waits for the files. */
async function syncNow(): Promise<void> {
  expect(await runFullSync({ manual: true, fullPull: true, waitForFiles: true })).toEqual({ ok: true });
}

const row = async (table: string, id: string) => (await getDb()).getFirstAsync<Record<string, unknown>>(`SELECT * FROM ${table} WHERE id = ?;`, [id]);

/** Every file under a folder, recursively, as paths relative to it. */
function filesUnder(folder: string, prefix = ""): string[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(`${folder}/${entry.name}`, `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`],
  );
}

it("brings a photo taken on the first computer, file included, to the second; hostile names from the cloud write nothing outside the account folder", async () => {
  const project = await makeProject({ name: "Gymnase des Sablons" });
  const meeting = await makeMeeting(project.id, 1, "2026-06-02");
  const observation = await makeObservation(project.id, meeting.id, { rawText: "Fissure au droit du poteau P4" });
  const bytes = Buffer.from(`\xff\xd8 photo ${project.id} \xff\xd9`, "latin1");
  const path = env.repo.writeAccountFile("photos/observations/fissure.jpg", bytes as unknown as string);
  const photo = await photosRepository.create({ projectId: project.id, meetingId: meeting.id, observationId: observation.id, localUri: path, fileName: "fissure.jpg", isIncludedInReport: true });
  const session = await createOprSession({ projectId: project.id });
  await syncNow();
  expect(await env.cloud.control.mediaFiles()).toEqual([expect.objectContaining({ key: `photo:${photo.id}`, revision: 1, size: bytes.length })]);
  await syncNow();
  expect(await env.cloud.control.requests("/api/media/upload-v2")).toHaveLength(1);

  // What a hostile or broken cloud might send: a manifest entry that climbs
  // out of the folder (the whole manifest is then refused and the pull's own
  // hints are used) and an inspection photo record with an absolute path.
  await env.cloud.control.seedMediaFile({ kind: "photo", localId: "../x", projectLocalId: project.id, base64: Buffer.from("x").toString("base64") });
  await env.cloud.control.seedSyncRecords("opr_media", [
    { localId: "m-hostile", sessionLocalId: session.id, usage: "other", localUri: "/tmp/../etc/corvalinde-hostile.jpg", fileName: "avant.png", updatedAt: "2026-06-03T08:00:00.000Z" },
  ]);
  await env.cloud.control.seedMediaFile({ kind: "opr-photo", localId: "m-hostile", projectLocalId: project.id, base64: Buffer.from("png").toString("base64") });

  await switchToComputer(secondHarness);
  try {
    const root = getAccountRootAbsolute();
    expect(root).not.toBe(env.repo.root);
    await syncNow();
    const received = await row("photos", photo.id);
    expect(received).toMatchObject({ observation_id: observation.id, local_uri: `${root}/sync/photos/${photo.id}.jpg` });
    expect(readFileSync(String(received!.local_uri))).toEqual(bytes);

    // The inspection photo never takes the sender's path.
    expect(await row("opr_media", "m-hostile")).toMatchObject({ local_uri: "" });
    expect(existsSync("/etc/corvalinde-hostile.jpg")).toBe(false);
    expect(filesUnder(dirname(root)).filter((f) => f.includes("x.jpg"))).toEqual([]);
    expect(filesUnder(`${root}/sync`).sort()).toEqual([`photos/${photo.id}.jpg`]);
  } finally {
    await switchToComputer(firstHarness);
  }
}, 90_000);
