import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { isPendingPhotoFile, releasePendingPhotoFiles } from "./pendingPhotoFiles";
import { imageExtensionForMime, importDroppedImageFiles, isAcceptedImageDrop } from "./photoDrop";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

describe("dropped files", () => {
  it.each([
    ["photo.jpg", "image/jpeg", true],
    ["photo", "image/png", true],
    ["scan.BMP", "", true],
    ["anim.gif", "application/octet-stream", true],
    ["photo.JPEG", "", true],
    ["photo.webp", "", true],
    ["plan.pdf", "application/pdf", false],
    ["photo.heic", "image/heic", false],
    ["notes.txt", "", false],
    ["jpg", "", false],
  ])("%j of type %j is accepted: %j", (name, type, accepted) => {
    expect(isAcceptedImageDrop({ name, type })).toBe(accepted);
  });

  it.each([
    ["image/png", ".png"],
    ["image/webp", ".webp"],
    ["image/gif", ".gif"],
    ["image/bmp", ".bmp"],
    ["image/jpeg", ".jpg"],
    ["", ".jpg"],
    ["image/PNG", ".jpg"],
  ])("bytes of type %j are written with %j", (type, extension) => {
    expect(imageExtensionForMime(type)).toBe(extension);
  });

  it("writes the accepted files' bytes into photos/import-drop/ in order, by type only, and holds them", async () => {
    const files = [
      new File(["png bytes"], "capture.png", { type: "image/png" }),
      new File(["%PDF"], "plan.pdf", { type: "application/pdf" }),
      new File(["named png"], "other.png", { type: "" }),
    ];
    const paths = await importDroppedImageFiles(files);
    expect(paths).toEqual([expect.stringMatching(/\/photos\/import-drop\/[0-9a-f-]{36}\.png$/), expect.stringMatching(/\/photos\/import-drop\/[0-9a-f-]{36}\.jpg$/)]);
    expect(paths.every((p) => p.startsWith(`${env.root}/photos/import-drop/`))).toBe(true);
    expect(paths.map((p) => readFileSync(p, "utf8"))).toEqual(["png bytes", "named png"]);
    expect(paths.map(isPendingPhotoFile)).toEqual([true, true]);
    releasePendingPhotoFiles(paths);
    expect(await importDroppedImageFiles([new File(["x"], "a.txt")])).toEqual([]);
  });

  it("keeps the drop's order across files written several at once; a file that cannot be read fails the drop after the writes under way", async () => {
    const dropFolder = `${env.root}/photos/import-drop/`;
    const many = Array.from({ length: 19 }, (_, i) => new File([`octets ${i}`], `p${i}.jpg`, { type: "image/jpeg" }));
    const paths = await importDroppedImageFiles(many);
    expect(paths.map((p) => readFileSync(p, "utf8"))).toEqual(many.map((_, i) => `octets ${i}`));
    releasePendingPhotoFiles(paths);
    rmSync(dropFolder, { recursive: true });

    class Unreadable extends File {
      override arrayBuffer(): Promise<ArrayBuffer> {
        return Promise.reject(new Error("lecture impossible"));
      }
    }
    const failing = many.map((file, i) => (i === 10 ? new Unreadable(["?"], "p10.jpg", { type: "image/jpeg" }) : file));
    await expect(importDroppedImageFiles(failing)).rejects.toThrow("lecture impossible");
    const written = existsSync(dropFolder) ? readdirSync(dropFolder).map((name) => readFileSync(dropFolder + name, "utf8")).sort() : [];
    // Every file up to the end of the failing file's group, none after it.
    const expected = Array.from({ length: 16 }, (_, i) => `octets ${i}`).filter((text) => text !== "octets 10");
    expect(written).toEqual(expected.sort());
  });
});
