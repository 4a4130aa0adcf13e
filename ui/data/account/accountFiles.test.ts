import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { deleteAccountFileQuietly, deleteFilesQuietly, fileExtensionOf, isInsideAccountStorage, removeAccountFiles, resolveAccountFile } from "./accountFiles";
import { unbindAccountDb } from "./accountDb";
import { accountAbsolutePath, accountConfigPath } from "./accountPaths";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

describe("resolveAccountFile", () => {
  it("accepts only files of the bound account's folder", () => {
    const root = env.root;
    const cases: Array<[string, string | null]> = [
      [`${root}/photos/a.jpg`, `${root}/photos/a.jpg`],
      ["accounts/u7/photos/a.jpg", `${root}/photos/a.jpg`],
      [`${root}\\photos\\a.jpg`.replace(/\//g, "\\"), `${root}/photos/a.jpg`],
      [`${root}/photos/../../u8/photos/a.jpg`, null],
      [`${root}/../u8/photos/a.jpg`, null],
      ["accounts/u8/photos/a.jpg", null],
      [`${root}x/photos/a.jpg`, null],
      ["/etc/passwd", null],
      ["photos/a.jpg", null],
      [root, null],
      ["  ", null],
    ];
    for (const [path, expected] of cases) expect([path, resolveAccountFile(path)]).toEqual([path, expected]);
  });

  it.each([
    ["/a/IMG_0001.JPG", ".jpg"],
    ["/a/b/c.JPEG?x=1", ".jpeg"],
    ["photo.png?x=1", ".png"],
    ["/a/b.d/c", ".jpg"],
    ["/a/c.", ".jpg"],
    ["/a/c.tar.gz", ".gz"],
    ["/a/c.jp-g", ".jpg"],
    ["/a/c.WebP", ".webp"],
  ])("takes the extension of %j as %j", (path, extension) => {
    expect(fileExtensionOf(path)).toBe(extension);
  });

  it("removes account files and skips the others", async () => {
    const inside = env.writeAccountFile("photos/a.jpg");
    const outside = `${env.host.root}/elsewhere.jpg`;
    const result = await removeAccountFiles([inside, outside, `${env.root}/photos/missing.jpg`]);
    expect(result).toEqual({ removed: [inside], skipped: [outside] });
    expect(existsSync(inside)).toBe(false);
  });
});

describe("the account folder guard", () => {
  it("builds account paths only from safe segments", () => {
    expect(accountAbsolutePath("photos/observations/o1/")).toBe(`${env.root}/photos/observations/o1/`);
    expect(accountAbsolutePath("\\photos\\a.jpg")).toBe(`${env.root}/photos/a.jpg`);
    for (const unsafe of ["photos/observations/../../u8/", "photos/observations//", "photos/./a.jpg", "photos/..", "photos//etc/passwd"]) {
      expect(() => accountAbsolutePath(unsafe)).toThrow(`Chemin invalide dans le dossier du compte : ${unsafe}`);
      expect(() => accountConfigPath(unsafe)).toThrow("Chemin invalide");
    }
  });

  it("tells which paths lie inside the bound account's folder", async () => {
    const root = env.root;
    const cases: Array<[string | null, boolean]> = [
      [`${root}/photos/a.jpg`, true],
      [`${root}\\photos\\a.jpg`.replace(/\//g, "\\"), true],
      ["accounts/u7/photos/a.jpg", true],
      [`${root}0/photos/a.jpg`, false],
      [root.replace(/u7$/, "u70") + "/photos/a.jpg", false],
      [`${root}/../u8/photos/a.jpg`, false],
      [`${root}/photos/../../u8/a.jpg`, false],
      [root.toUpperCase() + "/photos/a.jpg", false],
      [root, false],
      ["/etc/passwd", false],
      ["", false],
      [null, false],
    ];
    for (const [path, inside] of cases) expect([path, isInsideAccountStorage(path)]).toEqual([path, inside]);
    await unbindAccountDb();
    expect(isInsideAccountStorage(`${root}/photos/a.jpg`)).toBe(false);
  });

  it("removes quietly only existing files of this account", async () => {
    const inside = env.writeAccountFile("photos/a.jpg");
    const folder = env.writeAccountFile("photos/folder/keep.jpg").replace(/\/keep\.jpg$/, "");
    const neighbourDir = `${env.host.root}/accounts/u70/photos`;
    mkdirSync(neighbourDir, { recursive: true });
    const neighbour = `${neighbourDir}/b.jpg`;
    writeFileSync(neighbour, "image");
    const elsewhere = `${env.host.root}/elsewhere.jpg`;
    writeFileSync(elsewhere, "image");
    await deleteFilesQuietly([inside, folder, neighbour, `${env.root}/../u70/photos/b.jpg`, elsewhere, "  ", `${env.root}/photos/missing.jpg`]);
    expect([existsSync(inside), existsSync(folder), existsSync(neighbour), existsSync(elsewhere)]).toEqual([false, true, true, true]);

    const second = env.writeAccountFile("photos/b.jpg");
    await deleteAccountFileQuietly(neighbour);
    await deleteAccountFileQuietly(null);
    expect(existsSync(neighbour)).toBe(true);
    await unbindAccountDb();
    await expect(deleteFilesQuietly([second])).resolves.toBeUndefined();
    await expect(deleteAccountFileQuietly(second)).resolves.toBeUndefined();
    expect(existsSync(second)).toBe(true);
  });
});
