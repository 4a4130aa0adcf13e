import { existsSync, readFileSync } from "node:fs";

import { describe, expect, it } from "vitest";

import { answerNextImageDialog, userPicture } from "../pages/projects/projectPagesTestKit";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { useProjectEnvPerTest, type ProjectEnv } from "../data/testing/repoTestEnv";
import { deleteAccountFileQuietly, deleteFilesQuietly, pickAndReplaceProjectCover, pickSingleImageFile, storeProjectCover } from "./projectCoverFiles";

let state: ProjectEnv;
useProjectEnvPerTest((opened) => (state = opened));

describe("project cover files", () => {
  it("copies a picked picture into the project's photo folder under a new cover name", async () => {
    const picture = userPicture("Façade SUD.PNG", "png-bytes");
    await answerNextImageDialog(picture);
    expect(await pickSingleImageFile()).toBe(picture);
    const stored = await storeProjectCover(state.projectId, picture);
    expect(stored).toMatch(new RegExp(`^${state.env.root}/photos/projects/${state.projectId}/cover-[0-9a-f-]{36}\\.png$`));
    expect(readFileSync(stored, "utf8")).toBe("png-bytes");
    await answerNextImageDialog(userPicture("sans-extension"));
    expect(await storeProjectCover(state.projectId, (await pickSingleImageFile())!)).toMatch(/\.jpg$/);

    await answerNextImageDialog(null);
    expect(await pickSingleImageFile()).toBeNull();
  });

  it("refuses a project id that would lead outside the photo folder", async () => {
    await expect(storeProjectCover("../../elsewhere", userPicture())).rejects.toThrow("Identifiant de chantier invalide");
    expect(state.env.files.calls).toEqual([]);
  });

  it("replaces the cover: the new path is stored before the previous file goes; a cancelled dialog changes nothing", async () => {
    const previous = state.env.writeAccountFile(`photos/projects/${state.projectId}/cover-old.jpg`);
    await projectsRepository.update(state.projectId, { coverPhotoUri: previous });
    await answerNextImageDialog(null);
    expect(await pickAndReplaceProjectCover(state.projectId, previous)).toBeNull();
    expect(existsSync(previous)).toBe(true);

    await answerNextImageDialog(userPicture("neuve.webp", "webp"));
    const replaced = await pickAndReplaceProjectCover(state.projectId, previous);
    expect(replaced).toMatch(/cover-.*\.webp$/);
    expect((await projectsRepository.findById(state.projectId))?.coverPhotoUri).toBe(replaced);
    expect(existsSync(previous)).toBe(false);
  });

  it("removes files inside the account folder only, quietly", async () => {
    const inside = state.env.writeAccountFile("photos/a.jpg");
    const outside = userPicture("garder.jpg");
    await deleteAccountFileQuietly(outside);
    await deleteFilesQuietly([inside, outside, "", "   ", `${state.env.root}/photos/absente.jpg`, null]);
    expect(existsSync(inside)).toBe(false);
    expect(existsSync(outside)).toBe(true);
    await deleteAccountFileQuietly(`${state.env.root}/photos/../../u8/photos/b.jpg`);
    expect(state.env.files.calls.filter((call) => call.startsWith("remove"))).toEqual([`remove ${inside}`]);
  });
});
