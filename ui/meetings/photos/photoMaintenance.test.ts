import { existsSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { photosRepository, type Photo } from "../../data/repositories/photosRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { makeProject } from "../../data/testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { holdPendingPhotoFiles, releasePendingPhotoFiles } from "./pendingPhotoFiles";
import { cleanOrphanPhotoFiles, findMissingPhotoIds, listFilesRecursive, purgeMissingPhotos } from "./photoMaintenance";
import { importMeetingGeneralPhotos } from "./photoImport";

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

async function photoAt(localUri: string, annotatedLocalUri: string | null = null): Promise<Photo> {
  return photosRepository.create({ projectId: t.projectId, meetingId: t.meetingId, localUri, annotatedLocalUri, fileName: "p.jpg", isIncludedInReport: true });
}

describe("photos whose file is gone", () => {
  it("names the photos whose own file is blank, missing or a folder, in list order", async () => {
    const present = await photoAt(t.env.writeAccountFile("photos/a.jpg"), `${t.env.root}/reports/annotations/missing.jpg`);
    const blank = await photoAt("  ");
    const missing = await photoAt(`${t.env.root}/photos/missing.jpg`);
    const folder = await photoAt(`${t.env.root}/photos`);
    const moved = await photoAt(`/old/machine/accounts/u7/photos/a.jpg`);
    expect(await findMissingPhotoIds([missing, present, blank, folder, moved])).toEqual([missing.id, blank.id, folder.id]);
  });

  it("purges them one by one, sparing the photos that wait for their file from the cloud", async () => {
    const missing = await photoAt(`${t.env.root}/photos/missing.jpg`);
    const blank = await photoAt("");
    const pulled = await photoAt("");
    await t.env.db.runAsync("UPDATE photos SET server_id = 'srv-1' WHERE id = ?;", [pulled.id]);
    const heldInCloud = await photoAt(`${t.env.root}/sync/photos/lost.jpg`);
    const downloadable = await photoAt(`${t.env.root}/photos/lost.jpg`);
    const metadataOnly = await photoAt(`${t.env.root}/photos/lost2.jpg`);
    const state = "INSERT INTO media_sync_state (media_key, kind, local_id, status, binary_state, download_path, updated_at) VALUES (?, 'photo', ?, 'pending', ?, ?, 'now');";
    await t.env.db.runAsync(state, [`photo:${heldInCloud.id}`, heldInCloud.id, "ready", null]);
    await t.env.db.runAsync(state, [`photo:${downloadable.id}`, downloadable.id, null, "/api/media/x"]);
    await t.env.db.runAsync(state, [`photo:${metadataOnly.id}`, metadataOnly.id, "metadata_only", null]);
    const present = await photoAt(t.env.writeAccountFile("photos/a.jpg"));
    t.env.mutations.length = 0;

    const list = [missing, blank, pulled, heldInCloud, downloadable, metadataOnly, present];
    expect(await purgeMissingPhotos(list)).toBe(3);
    expect(t.env.mutations).toEqual([`photo ${missing.id} delete`, `photo ${blank.id} delete`, `photo ${metadataOnly.id} delete`]);
    const live = new Set((await photosRepository.findAll()).map((p) => p.id));
    expect([pulled, heldInCloud, downloadable, present].every((p) => live.has(p.id))).toBe(true);
  });
});

describe("photos whose file state cannot be read", () => {
  it("counts them neither missing nor purges them, so no deletion reaches the other devices", async () => {
    const unreadable = await photoAt(t.env.writeAccountFile("photos/unreadable.jpg"));
    const unstatable = await photoAt(t.env.writeAccountFile("photos/unstatable.jpg"));
    const missing = await photoAt(`${t.env.root}/photos/missing.jpg`);
    const { exists, stat } = t.env.files;
    t.env.files.exists = (path) => (path.endsWith("/unreadable.jpg") ? Promise.reject(`failed to check path: ${path} with error: Input/output error`) : exists(path));
    t.env.files.stat = (path) => (path.endsWith("/unstatable.jpg") ? Promise.reject(`failed to get metadata of path: ${path} with error: Permission denied`) : stat(path));
    t.env.mutations.length = 0;

    const list = [unreadable, unstatable, missing];
    expect(await findMissingPhotoIds(list)).toEqual([missing.id]);
    expect(await purgeMissingPhotos(list)).toBe(1);
    expect(t.env.mutations).toEqual([`photo ${missing.id} delete`]);
    const live = new Set((await photosRepository.findAll()).map((p) => p.id));
    expect(live.has(unreadable.id) && live.has(unstatable.id)).toBe(true);
  });
});

describe("the orphan clean-up", () => {
  it("removes the files of the photos folder that nothing refers to, and only those", async () => {
    const w = (relative: string) => t.env.writeAccountFile(relative);
    const kept = [
      (await photoAt(w("photos/observations/o1/live.jpg"), w("photos/observations/o1/live-annotated.jpg"))).localUri,
      w("photos/observations/o1/live-annotated.jpg"),
      w(`photos/projects/${t.projectId}/cover-live.jpg`),
      w("photos/projects/archived/cover-archived.png"),
      w("photos/import-drop/held.png"),
      w("photos/meetings/m/general/other-root.jpg"),
      w("photos/meetings/m/general/relative.jpg"),
      w("reports/annotations/unreferenced.jpg"),
      w("sync/photos/unreferenced.jpg"),
    ];
    await projectsRepository.update(t.projectId, { coverPhotoUri: kept[2] });
    const archived = await makeProject({ coverPhotoUri: kept[3] });
    await projectsRepository.softDelete(archived.id);
    holdPendingPhotoFiles([kept[4]]);
    await photoAt("/old/machine/data/accounts/u7/photos/meetings/m/general/other-root.jpg");
    await photoAt("accounts/u7/photos/meetings/m/general/relative.jpg");

    const deleted = await photoAt(w("photos/observations/o1/deleted.jpg"));
    await photosRepository.softDelete(deleted.id);
    const removed = [deleted.localUri, w("photos/import-drop/dropped.jpg"), w("photos/compressed/old.jpg"), w("photos/rotated/old.jpg"), w(`photos/projects/${t.projectId}/cover-previous.jpg`)];

    // A link inside the photos folder to another account's folder is not followed.
    const neighbour = `${t.env.host.root}/accounts/u8/photos`;
    mkdirSync(neighbour, { recursive: true });
    writeFileSync(`${neighbour}/theirs.jpg`, "image");
    symlinkSync(neighbour, `${t.env.root}/photos/link`);

    expect(await cleanOrphanPhotoFiles()).toBe(removed.length);
    expect(removed.filter(existsSync)).toEqual([]);
    expect(kept.filter((path) => !existsSync(path))).toEqual([]);
    expect(existsSync(`${neighbour}/theirs.jpg`)).toBe(true);
    releasePendingPhotoFiles([kept[4]]);
  });

  it("waits for an import that is writing its files, then keeps them", async () => {
    let copied!: () => void;
    const copying = new Promise<void>((resolve) => (copied = resolve));
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const copyFiles = t.env.files.copyFiles;
    t.env.files.copyFiles = async (copies) => {
      const answers = await copyFiles(copies);
      copied();
      await released;
      return answers;
    };
    const source = t.env.writeAccountFile("incoming/a.jpg");
    const importing = importMeetingGeneralPhotos(t.projectId, t.meetingId, [source]);
    await copying;
    const cleaning = cleanOrphanPhotoFiles();
    await new Promise((resolve) => setTimeout(resolve, 50));
    release();
    const [photo] = await importing;
    expect(await cleaning).toBe(0);
    expect(existsSync(photo.localUri)).toBe(true);
  });

  it("fails as a whole when the photos folder cannot be listed", async () => {
    rmSync(`${t.env.root}/photos`, { recursive: true, force: true });
    await expect(cleanOrphanPhotoFiles()).rejects.toBeTypeOf("string");
  });

  it("lists files depth first, folders in name order", async () => {
    for (const relative of ["photos/b/2.jpg", "photos/a/z/1.jpg", "photos/a/0.jpg", "photos/c.jpg"]) t.env.writeAccountFile(relative);
    expect(await listFilesRecursive("accounts/u7/photos")).toEqual(["accounts/u7/photos/a/0.jpg", "accounts/u7/photos/a/z/1.jpg", "accounts/u7/photos/b/2.jpg", "accounts/u7/photos/c.jpg"]);
  });
});
