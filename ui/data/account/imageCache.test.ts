import { utimesSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { clearAccountImageCache, readAccountImage } from "./imageCache";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => {
  env = opened;
  clearAccountImageCache();
});

function countReads(env: RepoTestEnv): () => number {
  let reads = 0;
  const read = env.files.readFile;
  env.files.readFile = (path) => (reads++, read(path));
  return () => reads;
}

describe("the account's picture cache", () => {
  it("reads a picture once, and again when the file is replaced", async () => {
    const reads = countReads(env);
    const path = env.writeAccountFile("reports/annotations/p1.png", "first");
    const first = await Promise.all([readAccountImage(path), readAccountImage("accounts/u7/reports/annotations/p1.png")]);
    expect(reads()).toBe(1);
    expect(first[0].type).toBe("image/png");
    expect(await first[0].text()).toBe("first");
    expect(await readAccountImage(path)).toBe(first[0]);
    expect(reads()).toBe(1);

    writeFileSync(path, "second version");
    utimesSync(path, new Date(), new Date(Date.now() + 5000));
    expect(await (await readAccountImage(path)).text()).toBe("second version");
    expect(reads()).toBe(2);
  });

  it("refuses pictures outside the account's folder and passes read failures on", async () => {
    const outside = `${env.host.root}/accounts/u70/photos/a.jpg`;
    await expect(readAccountImage(outside)).rejects.toThrow(`Image hors du dossier du compte : ${outside}`);
    await expect(readAccountImage(`${env.root}/photos/../../u8/a.jpg`)).rejects.toThrow("Image hors du dossier du compte");
    await expect(readAccountImage(`${env.root}/photos/missing.jpg`)).rejects.toBeTypeOf("string");
  });
});
