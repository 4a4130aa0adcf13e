import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { basename, dirname } from "node:path";
import { describe, expect, it } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { photosRepository } from "../../data/repositories/photosRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { makeObservation } from "../../data/testing/repoFixtures";
import { userPictures } from "../../data/testing/userPictures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { isPendingPhotoFile } from "./pendingPhotoFiles";
import {
  importMeetingGeneralPhotos,
  importObservationPhotos,
  pickAndReplaceProjectCover,
  pickImageFiles,
  pickSingleImageFile,
  photoDisplayPath,
  replaceProjectCover,
  storeProjectCover,
} from "./photoImport";

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

async function pickInDialog(paths: string[] | null, multiple = true): Promise<string[]> {
  await harnessControl(harness, "dialog.script", { operation: "open", answer: paths });
  return multiple ? pickImageFiles() : [(await pickSingleImageFile()) ?? "cancelled"];
}

describe("the image dialog", () => {
  it("asks for image files with the Images filter and gives the picked paths", async () => {
    const sources = userPictures("a.jpg", "b.png");
    expect(await pickInDialog(sources)).toEqual(sources);
    expect(await pickInDialog(null)).toEqual([]);
    expect(await pickInDialog([sources[0]], false)).toEqual([sources[0]]);
    expect(await pickInDialog(null, false)).toEqual(["cancelled"]);
    const requests = (await harnessControl(harness, "dialog.requests")) as { options: { title: string; filters: unknown; multiple: boolean; directory: boolean } }[];
    expect(requests.map((r) => [r.options.title, r.options.multiple, r.options.directory])).toEqual([
      ["Choisir des photos", true, false],
      ["Choisir des photos", true, false],
      ["Choisir une photo", false, false],
      ["Choisir une photo", false, false],
    ]);
    expect(requests[0].options.filters).toEqual([{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] }]);
  });
});

describe("importing photos", () => {
  it("copies picked files under new names into the observation's folder, one row each, in order", async () => {
    const observation = await makeObservation(t.projectId, t.meetingId);
    // Two files of the same name from two folders, and one without extension.
    const sources = await pickInDialog([...userPictures("IMG_0001.JPG", "scan"), ...userPictures("IMG_0001.JPG")]);
    t.env.mutations.length = 0;
    const photos = await importObservationPhotos({ projectId: t.projectId, meetingId: t.meetingId, observationId: observation.id, sourcePaths: sources });

    const folder = `${t.env.root}/photos/observations/${observation.id}/`;
    expect(photos.map((p) => p.fileName)).toEqual(Array(3).fill(expect.stringMatching(new RegExp(`^${UUID}\\.jpg$`))));
    expect(new Set(photos.map((p) => p.fileName)).size).toBe(3);
    photos.forEach((photo, i) => {
      expect(photo).toMatchObject({
        projectId: t.projectId,
        meetingId: t.meetingId,
        observationId: observation.id,
        localUri: folder + photo.fileName,
        caption: null,
        isIncludedInReport: true,
        annotatedLocalUri: null,
        annotationsJson: null,
        reportDisplaySize: null,
      });
      expect(photo.createdAt).toBe(photo.updatedAt);
      expect(readFileSync(photo.localUri, "utf8")).toBe(readFileSync(sources[i], "utf8"));
    });
    expect((await photosRepository.findByObservationId(observation.id)).map((p) => p.id)).toEqual(photos.map((p) => p.id));
    expect(t.env.mutations).toEqual(photos.map((p) => `photo ${p.id} upsert`));
  });

  // Each case makes the import of the third of four files fail.
  const failures: [string, (sources: string[]) => Promise<void>, unknown][] = [
    [
      "a copy refused by the disk",
      async () => {
        t.env.files.failCopyAt = 2;
      },
      "failed to copy file: disque plein",
    ],
    ["a file that cannot be read", async (sources) => rmSync(sources[2]), expect.stringContaining("failed to copy file")],
    [
      "the row's write refused",
      async () => {
        await t.env.db.execAsync(
          `CREATE TRIGGER refuse_third_photo BEFORE INSERT ON photos WHEN (SELECT COUNT(*) FROM photos WHERE meeting_id = '${t.meetingId}') >= 2
           BEGIN SELECT RAISE(ABORT, 'écriture refusée'); END;`,
        );
      },
      expect.stringContaining("écriture refusée"),
    ],
  ];
  it.each(failures)("stops at %s: the earlier photos keep rows and files, no row without its file nor file without its row, the error reaches the caller", async (_, fail, expected) => {
    const sources = userPictures("1.jpg", "2.jpg", "3.jpg", "4.jpg");
    await pickInDialog(sources);
    await fail(sources);
    t.env.mutations.length = 0;
    try {
      await expect(importMeetingGeneralPhotos(t.projectId, t.meetingId, sources)).rejects.toEqual(expected);
    } finally {
      await t.env.db.execAsync("DROP TRIGGER IF EXISTS refuse_third_photo;");
    }
    const rows = await photosRepository.findByMeetingGeneral(t.meetingId);
    expect(rows.map((row) => readFileSync(row.localUri, "utf8"))).toEqual(["octets de 1.jpg", "octets de 2.jpg"]);
    expect(rows.every((row) => row.localUri.includes(`/photos/meetings/${t.meetingId}/general/`))).toBe(true);
    expect(readdirSync(dirname(rows[0].localUri)).sort()).toEqual(rows.map((row) => basename(row.localUri)).sort());
    expect(t.env.mutations).toEqual(rows.map((row) => `photo ${row.id} upsert`));
  });

  it("refuses an id that would lead out of the photo folders, before copying", async () => {
    const [source] = userPictures("a.jpg");
    await pickInDialog([source]);
    await expect(importObservationPhotos({ projectId: t.projectId, meetingId: t.meetingId, observationId: "../../u8", sourcePaths: [source] })).rejects.toThrow("Chemin invalide");
    await expect(importMeetingGeneralPhotos(t.projectId, "", [source])).rejects.toThrow("Chemin invalide");
    expect(t.env.files.calls).toEqual([]);
  });

  it("shows a photo from its annotated copy unless that path is blank", () => {
    expect(photoDisplayPath({ localUri: "/a.jpg", annotatedLocalUri: "  /b.jpg " })).toBe("/b.jpg");
    expect(photoDisplayPath({ localUri: "/a.jpg", annotatedLocalUri: "   " })).toBe("/a.jpg");
    expect(photoDisplayPath({ localUri: "/a.jpg", annotatedLocalUri: null })).toBe("/a.jpg");
  });
});

describe("project covers", () => {
  const coverName = new RegExp(`/photos/projects/[^/]+/cover-${UUID}\\.png$`);

  it("stores a first cover and holds the copy until the project names it", async () => {
    const [source] = userPictures("Façade.PNG");
    await pickInDialog([source]);
    const path = await storeProjectCover(t.projectId, source);
    expect(path).toMatch(coverName);
    expect(path.startsWith(`${t.env.root}/photos/projects/${t.projectId}/`)).toBe(true);
    expect(readFileSync(path, "utf8")).toBe("octets de Façade.PNG");
    expect(isPendingPhotoFile(path)).toBe(true);
  });

  it("replaces a cover: the new path is stored first, then the previous file goes", async () => {
    const previous = t.env.writeAccountFile(`photos/projects/${t.projectId}/cover-old.jpg`);
    await projectsRepository.update(t.projectId, { coverPhotoUri: previous });
    const [source] = userPictures("new.png");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: source });
    const path = await pickAndReplaceProjectCover(t.projectId, previous);
    expect(path).toMatch(coverName);
    expect((await projectsRepository.findById(t.projectId))?.coverPhotoUri).toBe(path);
    expect(existsSync(previous)).toBe(false);
    expect(isPendingPhotoFile(path!)).toBe(false);
    await harnessControl(harness, "dialog.script", { operation: "open", answer: null });
    expect(await pickAndReplaceProjectCover(t.projectId, path)).toBeNull();
    expect(existsSync(path!)).toBe(true);
  });

  it("keeps the previous cover file and path when the copy or the row write fails", async () => {
    const previous = t.env.writeAccountFile(`photos/projects/${t.projectId}/cover-old.jpg`);
    await projectsRepository.update(t.projectId, { coverPhotoUri: previous });
    const [source] = userPictures("new.jpg");
    await pickInDialog([source]);
    t.env.files.failCopyAt = 0;
    await expect(replaceProjectCover(t.projectId, previous, source)).rejects.toBe("failed to copy file: disque plein");
    expect(existsSync(previous)).toBe(true);
    expect((await projectsRepository.findById(t.projectId))?.coverPhotoUri).toBe(previous);

    await t.env.db.execAsync("CREATE TRIGGER refuse_project_update BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
    await expect(replaceProjectCover(t.projectId, previous, source)).rejects.toBeDefined();
    expect(existsSync(previous)).toBe(true);
    await t.env.db.execAsync("DROP TRIGGER refuse_project_update;");
    expect((await projectsRepository.findById(t.projectId))?.coverPhotoUri).toBe(previous);
  });

  it("never removes a previous cover outside the account's folder", async () => {
    const [outside, source] = userPictures("ancienne.jpg", "new.jpg");
    await pickInDialog([outside, source]);
    await replaceProjectCover(t.projectId, outside, source);
    expect(existsSync(outside)).toBe(true);
  });
});
