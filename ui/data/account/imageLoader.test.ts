import { describe, expect, it } from "vitest";
import { imageMimeType, imageReadPath, readImageAsBlobUrl } from "./imageLoader";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

describe("image loader", () => {
  it("types pictures by extension and reads account paths relative to the configuration folder", async () => {
    expect(["a.PNG", "a.webp", "a.gif", "a.jpeg", "a"].map(imageMimeType)).toEqual(["image/png", "image/webp", "image/gif", "image/jpeg", "image/jpeg"]);
    env.writeAccountFile("photos/shot.PNG", "png-bytes");
    expect(await imageReadPath("accounts/u7/photos/shot.PNG")).toBe(`${env.host.root}/accounts/u7/photos/shot.PNG`);
    expect(await imageReadPath(`${env.host.root}\\accounts\\u7\\photos\\shot.PNG`.replace(/\//g, "\\"))).toBe(`${env.host.root}/accounts/u7/photos/shot.PNG`);
    const url = await readImageAsBlobUrl("accounts/u7/photos/shot.PNG");
    expect(url.startsWith("blob:")).toBe(true);
    URL.revokeObjectURL(url);
    await expect(readImageAsBlobUrl("accounts/u7/photos/none.jpg")).rejects.toBeDefined();
  });
});
