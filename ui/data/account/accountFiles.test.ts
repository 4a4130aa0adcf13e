import { existsSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { copyExtension, removeAccountFiles, resolveAccountFile } from "./accountFiles";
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

  it("takes the copy's extension in lower case, else .jpg", () => {
    expect(copyExtension("/a/b/c.JPEG?x=1")).toBe(".jpeg");
    expect(copyExtension("/a/b.d/c")).toBe(".jpg");
  });

  it("removes account files and skips the others", async () => {
    const inside = env.writeAccountFile("photos/a.jpg");
    const outside = `${env.host.root}/elsewhere.jpg`;
    const result = await removeAccountFiles([inside, outside, `${env.root}/photos/missing.jpg`]);
    expect(result).toEqual({ removed: [inside], skipped: [outside] });
    expect(existsSync(inside)).toBe(false);
  });
});
